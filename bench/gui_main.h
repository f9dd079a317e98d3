#pragma once
// The main of a benchmark that needs Qt's application object (fonts, text
// documents, images); no display is used.

#include <QGuiApplication>

#include <benchmark/benchmark.h>

inline int GuiBenchmarkMain(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
