// Properties of the shared globals: Qt bindable properties, visible to QML under their snake_case
// names. Writing a value equal to the current one notifies nothing; writing a bound property
// replaces its binding by the value; a binding set from C++ (bindable_<name>().setBinding(...))
// follows the properties it reads.
#pragma once

#include <QBindable>
#include <QObject>
#include <QProperty>

// PANE_PROPERTY(Type, name): property `name` with getter name(), setter set_name(v), signal
// name_changed() and bindable_name(). The class must declare `using Self = TheClass;`. Leaves the
// class in a private section.
#define PANE_PROPERTY(Type, name) PANE_PROPERTY_NOTIFY(Type, name, name##_changed)

// PANE_PROPERTY_NOTIFY(Type, name, signal): the same with its own name for the change signal, for
// a property whose name##_changed is taken by a callback.
#define PANE_PROPERTY_NOTIFY(Type, name, signal)                                          \
  Q_PROPERTY(Type name READ name WRITE set_##name NOTIFY signal BINDABLE bindable_##name) \
                                                                                          \
 public:                                                                                  \
  Type name() const {                                                                     \
    return m_##name.value();                                                              \
  }                                                                                       \
  void set_##name(const Type& value) {                                                    \
    m_##name.setValue(value);                                                             \
  }                                                                                       \
  QBindable<Type> bindable_##name() {                                                     \
    return &m_##name;                                                                     \
  }                                                                                       \
  Q_SIGNAL void signal();                                                                 \
                                                                                          \
 private:                                                                                 \
  Q_OBJECT_BINDABLE_PROPERTY(Self, Type, m_##name, &Self::signal)

// PANE_MODEL_PROPERTY(name): a list model the program supplies (null until it does). The global
// does not own the model; one destroyed while installed reads as null afterwards.
#define PANE_MODEL_PROPERTY(name)                                                               \
  Q_PROPERTY(QAbstractItemModel* name READ name WRITE set_##name NOTIFY name##_changed BINDABLE \
                 bindable_##name)                                                               \
                                                                                                \
 public:                                                                                        \
  QAbstractItemModel* name() const {                                                            \
    return m_##name.value();                                                                    \
  }                                                                                             \
  void set_##name(QAbstractItemModel* value) {                                                  \
    forget_on_destruction(value, [this, value] {                                                \
      if (m_##name.value() == value) m_##name.setValue(nullptr);                                \
    });                                                                                         \
    m_##name.setValue(value);                                                                   \
  }                                                                                             \
  QBindable<QAbstractItemModel*> bindable_##name() {                                            \
    return &m_##name;                                                                           \
  }                                                                                             \
  Q_SIGNAL void name##_changed();                                                               \
                                                                                                \
 private:                                                                                       \
  Q_OBJECT_BINDABLE_PROPERTY(Self, QAbstractItemModel*, m_##name, &Self::name##_changed)
