// A slide's main animation sequence: `Slide.TimeLine.MainSequence`, its effects with their
// timing and direction, and `AddEffect`. An effect whose shape was deleted leaves the sequence
// with it, as the program drops the animations of a deleted shape.
#include <fmt/format.h>

#include "impl.h"
#include "members.h"

namespace hostsim::detail {

void finish_class(ClassDef& cls, std::uint32_t serial);

namespace {

// One class for each kind of object on the way from TimeLine down to an effect's timing and
// parameters.
struct AnimationClasses {
  ClassDef time_line, sequence, effect, timing, parameters;
};
// Declared ahead because the handlers below name these classes before the table is defined. They
// ask for it when they run; a builder that called it directly would re-enter the static's
// initialisation.
const AnimationClasses& animation();

// An effect holds its shape weakly, so a shape that is gone and one merely marked deleted both end
// it.
bool live(const AnimationEffect& e) {
  auto shape = e.shape.lock();
  return shape && !shape->deleted;
}

// The effects still in the sequence, as indexes into the slide's list.
std::vector<std::size_t> live_effects(const Slide& slide) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < slide.main_sequence.size(); ++i) {
    if (live(slide.main_sequence[i])) out.push_back(i);
  }
  return out;
}

// Effects travel as Target::index, the 1-based position among the live effects.
AnimationEffect* effect_of(Call& c) {
  // Effects of deleted shapes stay in the list and are skipped when counting. With A, B (deleted)
  // and C, the live indexes are 0 and 2, so position 2 is C. An object held for a position may
  // therefore stand for another effect after a deletion or an insertion.
  auto live = live_effects(*c.target.slide);
  // A negative index becomes a huge unsigned number and fails the range test below, as 0 does. The
  // pointer answered points into the slide's list and is good only until that list changes.
  const auto i = static_cast<std::size_t>(c.target.index);
  if (i < 1 || i > live.size()) return nullptr;
  return &c.target.slide->main_sequence[live[i - 1]];
}

// Doesn't check the index; callers pass a position already known to be among the live effects.
HRESULT answer_effect(Call& c, LONG index) {
  Target t;
  t.slide = c.target.slide;
  t.index = static_cast<int>(index);
  return c.answer_object(animation().effect, std::move(t),
                         fmt::format("{}.Item({})", c.path, index));
}

// The answer when an effect object is still held but its position is past the end of the live
// effects.
HRESULT gone(Call& c) {
  return c.invalid("The effect is no longer in the sequence.");
}

// A field of an effect, as a property (read and write when `writable`).
template <class T>
Member effect_field(std::string name, T AnimationEffect::*field, VARTYPE type) {
  // The field is looked up anew at each call, because the captured member pointer names the field
  // and not one effect. The field's C++ type picks the conversion at compile time; `type` is what
  // the property is declared with.
  Handler get = [field, type](Call& c) {
    AnimationEffect* e = effect_of(c);
    if (e == nullptr) return gone(c);
    if constexpr (std::is_same_v<T, float>) return c.answer_r4(e->*field);
    if constexpr (std::is_same_v<T, bool>) return c.answer_i4(tri(e->*field));
    if constexpr (std::is_same_v<T, std::int32_t>) return c.answer_i4(e->*field);
    (void)type;
    return E_UNEXPECTED;
  };
  // The put handler is given for each field made here, so all of them can be written.
  Handler put = [field](Call& c) {
    AnimationEffect* e = effect_of(c);
    if (e == nullptr) return gone(c);
    auto slide = c.target.slide;
    T value{};
    if constexpr (std::is_same_v<T, float>) value = c.value_r4();
    // Any number but 0 turns the flag on, so msoTrue (-1) and 1 mean the same.
    if constexpr (std::is_same_v<T, bool>) value = c.value_i4() != 0;
    if constexpr (std::is_same_v<T, std::int32_t>) value = c.value_i4();
    c.host.assign(slide->presentation.lock(), slide, e->*field, value);
    return S_OK;
  };
  return prop(std::move(name), std::move(get), type, std::move(put));
}

// The slide shape an automation object stands for, found by its `Id`.
std::shared_ptr<Shape> shape_of_object(const Slide& slide, IDispatch* object) {
  if (object == nullptr) return nullptr;
  // The object is asked through IDispatch, so its implementation needn't be known here. A null
  // object, one without an Id and an Id that is no number all end as a null shape, which AddEffect
  // reports as not on this slide.
  LPOLESTR name = const_cast<LPOLESTR>(u"Id");
  DISPID id = 0;
  if (FAILED(object->GetIDsOfNames(IID_NULL, &name, 1, 0, &id))) return nullptr;
  DISPPARAMS none{};
  oleauto::Variant result;
  if (FAILED(object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.put(), nullptr,
                            nullptr)))
    return nullptr;
  LONG shape_id = 0;
  if (FAILED(VariantToInt32(*result.get(), &shape_id))) return nullptr;
  return slide.find(shape_id);
}

ClassDef time_line_class() {
  ClassDef cls;
  cls.name = "TimeLine";
  cls.members = {
      prop("MainSequence",
           [](Call& c) {
             // The timeline and the sequence have no state of their own: their targets carry just
             // the slide, and the effects are read from it at each call.
             Target t;
             t.slide = c.target.slide;
             return c.answer_object(animation().sequence, std::move(t), c.path + ".MainSequence");
           }),
  };
  return cls;
}

ClassDef sequence_class() {
  ClassDef cls;
  cls.name = "Sequence";
  cls.members = {
      prop("Count",
           [](Call& c) {
             return c.answer_i4(static_cast<LONG>(live_effects(*c.target.slide).size()));
           }),
      method("Item", {arg("Index", VT_I4)},
             [](Call& c) {
               const LONG i = c.i4(0);
               if (i < 1 || i > static_cast<LONG>(live_effects(*c.target.slide).size()))
                 return c.invalid("The index into the specified collection is out of bounds.");
               return answer_effect(c, i);
             }),
      method("AddEffect",
             {arg("Shape", VT_DISPATCH), arg("effectId", VT_I4), optional("Level", VT_I4),
              optional("trigger", VT_I4), optional("Index", VT_I4)},
             [](Call& c) {
               auto& slide = c.target.slide;
               auto shape = shape_of_object(*slide, c.arg(0).pdispVal);
               if (!shape || shape->deleted) return c.invalid("The shape is not on this slide.");
               AnimationEffect effect;
               effect.shape = shape;
               effect.effect_type = c.i4(1);
               // Without a trigger the effect keeps the model's default.
               if (c.has(3)) effect.trigger = c.i4(3);
               auto live = live_effects(*slide);
               // A missing index and one out of range both mean the end, not an error: with 3 live
               // effects, -1, 0 and 9 all become 4.
               LONG index = c.has(4) ? c.i4(4) : -1;
               if (index < 1 || index > static_cast<LONG>(live.size()) + 1)
                 index = static_cast<LONG>(live.size()) + 1;
               // Turns the live position into a place in the full list, which may hold dead
               // effects. With A, B (deleted) and C, index 2 gives place 2, just before C, and
               // index 3 gives the list's size, an append.
               const std::size_t at = index <= static_cast<LONG>(live.size())
                                          ? live[static_cast<std::size_t>(index - 1)]
                                          : slide->main_sequence.size();
               // The insertion is made in a copy and the whole list assigned at once, so the host
               // is handed a single change.
               auto sequence = slide->main_sequence;
               sequence.insert(sequence.begin() + static_cast<std::ptrdiff_t>(at), effect);
               c.host.assign(slide->presentation.lock(), slide, slide->main_sequence, sequence);
               // The shape was checked as live, so the new effect stands at exactly this live
               // position.
               return answer_effect(c, index);
             }),
  };
  return cls;
}

ClassDef effect_class() {
  ClassDef cls;
  cls.name = "Effect";
  cls.members = {
      prop("Shape",
           [](Call& c) {
             AnimationEffect* e = effect_of(c);
             if (e == nullptr) return gone(c);
             return answer_shape(c, e->shape.lock());
           }),
      effect_field("EffectType", &AnimationEffect::effect_type, VT_I4),
      effect_field("Exit", &AnimationEffect::exit, VT_I4),
      prop("Timing",
           [](Call& c) {
             // The target is passed on unchanged, slide and position both, so the Timing object
             // finds its effect the same way as this one does.
             return c.answer_object(animation().timing, c.target, c.path + ".Timing");
           }),
      prop("EffectParameters",
           [](Call& c) {
             return c.answer_object(animation().parameters, c.target, c.path + ".EffectParameters");
           }),
  };
  return cls;
}

ClassDef timing_class() {
  ClassDef cls;
  cls.name = "Timing";
  cls.members = {
      effect_field("TriggerType", &AnimationEffect::trigger, VT_I4),
      effect_field("Duration", &AnimationEffect::duration, VT_R4),
      effect_field("TriggerDelayTime", &AnimationEffect::delay, VT_R4),
  };
  return cls;
}

ClassDef parameters_class() {
  ClassDef cls;
  cls.name = "EffectParameters";
  cls.members = {
      prop(
          "Direction",
          [](Call& c) {
            AnimationEffect* e = effect_of(c);
            if (e == nullptr) return gone(c);
            // Some effects hold no direction, and reading it is then an error. Writing needs none
            // to be there and gives the effect one.
            if (!e->direction) return c.invalid("The effect has no direction.");
            return c.answer_i4(*e->direction);
          },
          VT_I4,
          [](Call& c) {
            AnimationEffect* e = effect_of(c);
            if (e == nullptr) return gone(c);
            auto slide = c.target.slide;
            c.host.assign(slide->presentation.lock(), slide, e->direction,
                          std::optional<std::int32_t>(c.value_i4()));
            return S_OK;
          }),
  };
  return cls;
}

// Built at the first use and never freed, so the classes keep their addresses for the rest of the
// process.
const AnimationClasses& animation() {
  static AnimationClasses* all = [] {
    auto* t = new AnimationClasses{time_line_class(), sequence_class(), effect_class(),
                                   timing_class(), parameters_class()};
    // The serials run from 0x680 to 0x684 in the order of the list below, so a class put in the
    // middle would shift the numbers of those after it.
    std::uint32_t serial = 0x680;
    for (ClassDef* cls : {&t->time_line, &t->sequence, &t->effect, &t->timing, &t->parameters})
      finish_class(*cls, serial++);
    return t;
  }();
  return *all;
}

}  // namespace

std::vector<Member> slide_animation_members() {
  return {prop("TimeLine", [](Call& c) {
    Target t;
    t.slide = c.target.slide;
    return c.answer_object(animation().time_line, std::move(t), c.path + ".TimeLine");
  })};
}

std::vector<Member> shape_text_members() {
  return {
      prop(
          "Title", [](Call& c) { return c.answer_text(first(c).title); }, VT_BSTR,
          [](Call& c) {
            // Writing sets the title of every shape in the target, while reading answers a single
            // one. AlternativeText works the same way.
            for (auto& s : c.target.shapes)
              set_field(c, s, s->title, c.value_text());
            return S_OK;
          }),
      prop(
          "AlternativeText", [](Call& c) { return c.answer_text(first(c).alternative_text); },
          VT_BSTR,
          [](Call& c) {
            for (auto& s : c.target.shapes)
              set_field(c, s, s->alternative_text, c.value_text());
            return S_OK;
          }),
  };
}

}  // namespace hostsim::detail
