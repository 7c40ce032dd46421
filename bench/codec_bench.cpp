// The work a run does per listing page: decoding 100 items and selecting the old ones.
#include <benchmark/benchmark.h>

#include <string>

#include "clean/clean.h"
#include "sdk/file_list.h"
#include "json/json.h"

namespace {

std::string listingPage() {
  std::string body = "{\"items\":[";
  for (int i = 0; i < 100; ++i) {
    if (i) body += ',';
    body +=
        R"({"drive_id":"drive-resource","domain_id":"bj29","file_id":"63f1c0b7e8b0a0d4c1f54)" +
        std::to_string(1000 + i) +
        R"(","name":"IMG_20240305_090703.jpg","type":"file","created_at":"2024-03-05T09:07:03.512Z",)"
        R"("updated_at":"2024-03-05T09:07:03.512Z","hidden":false,"starred":false,"status":"available",)"
        R"("parent_file_id":"root","encrypt_mode":"none","content_type":"image/jpeg","file_extension":"jpg",)"
        R"("mime_type":"image/jpeg","size":3145728,"crc64_hash":"1234567890","content_hash":"ABCDEF",)"
        R"("content_hash_name":"sha1","category":"image","punish_flag":0,"thumbnail":"https://x/y"})";
  }
  return body + R"(],"next_marker":"abc"})";
}

void BM_DecodeListingPage(benchmark::State& state) {
  const std::string body = listingPage();
  for (auto _ : state) {
    sdk::GetFileListResp page;
    auto status = json::Decode(body, page);
    benchmark::DoNotOptimize(status);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeListingPage);

void BM_SelectAndReport(benchmark::State& state) {
  sdk::GetFileListResp page;
  (void)json::Decode(listingPage(), page);
  const auto cutoff = util::Time::FromUnix(1'800'000'000);
  for (auto _ : state) {
    size_t bytes = 0;
    for (const auto& file : page.Items) {
      if (file && clean::IsOld(*file, cutoff)) bytes += clean::ReportLine(*file).size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_SelectAndReport);

}  // namespace
