// The query language: one parse of a ten-word line with filters, completion and emoji.
#include "search/SearchQueryParser.h"

#include <benchmark/benchmark.h>

using namespace kestrova;

static void ParseTenWords(benchmark::State& state) {
    const QString line = QString::fromUtf8("photos >10mb week report tax 2023 \xF0\x9F\x98\x80 e\xCC\x81t\xC3\xA9 dl docu");
    SearchQueryParser::parse(line, "/home/u", 0);  // the tables are built once, before timing
    for (auto _ : state) benchmark::DoNotOptimize(SearchQueryParser::parse(line, "/home/u", 1.7e12));
}
BENCHMARK(ParseTenWords)->Unit(benchmark::kMicrosecond);

static void ReplaceFilterInTenWords(benchmark::State& state) {
    const QString line = QStringLiteral("photos >10mb week report tax 2023 budget notes dl docs");
    for (auto _ : state) benchmark::DoNotOptimize(SearchQueryParser::replacingFilter("video", line, "/home/u"));
}
BENCHMARK(ReplaceFilterInTenWords)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
