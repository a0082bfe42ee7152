// Runs the tests with one headless QGuiApplication and the globals registered under a test URI.
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QQuickWindow>

#include "pane_ui/globals.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  pane_ui::register_globals("Corvella.TestGlobals");
  return RUN_ALL_TESTS();
}
