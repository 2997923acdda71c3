// The test main of the stand-ins, which know nothing of the layers above
// them: a plain application object for Qt's services.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include "support/LeakSuppressions.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
