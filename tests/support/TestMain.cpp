// One QCoreApplication for the run; text set up as main sets it up.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "foundation/SuperString.h"

int main(int argc, char** argv) {
    SetDefaultEncoding(GetSourceTextEncodingDefault());
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
