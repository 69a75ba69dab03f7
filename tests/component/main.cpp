// The background thread delivers its end and its updates through the Qt
// event loop of the thread that owns it, so the tests run inside a
// QCoreApplication.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include "binding/NumberLocale.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  vx::KeepNumbersInCLocale();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
