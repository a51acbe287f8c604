// Handling a 4 MB plain "/ocr" answer with non-ASCII text (UTF-8 check, strict parse with unique
// keys, decoding, validation) beside the floor: the JSON library parsing the same text alone.

#include <benchmark/benchmark.h>

#include <string>

#include "network/reply.h"

using namespace tvx;

namespace {

const std::string& answer() {
    static const std::string text = [] {
        std::string out = R"({"code":"200","message":"ok","data":[)";
        for (int i = 0; out.size() < (4u << 20); ++i) {
            if (i) out += ",";
            out += R"({"key":"Name)" + std::to_string(i) + R"(","name":"Họ và tên","value":"NGUYỄN VĂN ĐỨC 𝔸","score":"0.99","locale":"vn"})";
        }
        return out + "]}";
    }();
    return text;
}

void BM_PlainAnswer(benchmark::State& state, bool ours) {
    platform::URLTaskResult received;
    received.data = platform::bytesOf(answer());
    received.response = platform::HTTPURLResponse{"http://127.0.0.1/ocr", 200, {}};
    for (auto _ : state) {
        if (ours) {
            auto outcome = reply::handle<TVXOCRResponse>(received, std::nullopt);
            if (!outcome.ok()) state.SkipWithError("the answer did not decode");
            benchmark::DoNotOptimize(outcome);
        } else {
            auto value = Json::parse(answer());
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(answer().size()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_PlainAnswer, ours, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainAnswer, floor, false)->Unit(benchmark::kMillisecond);
