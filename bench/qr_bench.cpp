// Cost of making the pairing QR image: encoding the address and writing the PNG.
#include <benchmark/benchmark.h>

#include <string>

#include "pairing/png_writer.h"
#include "pairing/qr_code.h"

namespace {

const std::string kPairingURL = "http://192.168.1.23:54321/?k=0123456789abcdef";
const std::string kRemoteURL = "http://203.0.113.80/phone/?k=23456789AB";

void BM_EncodePairingURL(benchmark::State& state) {
  // DoNotOptimize keeps the compiler from discarding a result that nothing else uses.
  for (auto _ : state) benchmark::DoNotOptimize(verdalo::pairing::encodeQr(kPairingURL));
}
BENCHMARK(BM_EncodePairingURL);

void BM_RenderPairingPng(benchmark::State& state) {
  // Encoded once before the loop, so only the rendering is timed.
  const auto grid = verdalo::pairing::encodeQr(kPairingURL);
  for (auto _ : state) benchmark::DoNotOptimize(verdalo::pairing::renderQrPng(*grid));
}
BENCHMARK(BM_RenderPairingPng);

void BM_PairingImageEndToEnd(benchmark::State& state) {
  for (auto _ : state) {
    // One iteration makes both images, so the reported time is for two codes, not one.
    for (const std::string* url : {&kPairingURL, &kRemoteURL}) {
      const auto grid = verdalo::pairing::encodeQr(*url);
      benchmark::DoNotOptimize(verdalo::pairing::renderQrPng(*grid));
    }
  }
}
BENCHMARK(BM_PairingImageEndToEnd);

void BM_EncodeLongestText(benchmark::State& state) {
  // Built outside the loop to keep its allocation out of the figure; its length is the encoder's
  // kQrMaxBytes.
  const std::string text(verdalo::pairing::kQrMaxBytes, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(verdalo::pairing::encodeQr(text));
}
// Reported in milliseconds, unlike the others, which use the library's default of nanoseconds.
BENCHMARK(BM_EncodeLongestText)->Unit(benchmark::kMillisecond);

}  // namespace
