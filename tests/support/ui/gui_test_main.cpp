// The main of every GUI suite: GoogleTest, then the application object, on
// the offscreen platform unless another is asked for.

#include <gtest/gtest.h>

#include "platform/ui/application.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::TApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
