// The codec's share of a run: decoding listing pages (a small one with short values, and a
// realistic one as the service sends it, with long signed addresses and names in several
// scripts), encoding each request record, and selecting the old items of a page.
#include <benchmark/benchmark.h>

#include <string>

#include "clean/clean.h"
#include "drive/auth.h"
#include "drive/file_ref.h"
#include "drive/file_list.h"
#include "json/json.h"
#include "report/console_report.h"

namespace {

// Builds the JSON text by hand, with 100 items that differ only in the number ending file_id. It
// runs from 1000 to 1099, so it keeps four digits and every item has the same length.
std::string smallListingPage() {
  std::string body = "{\"items\":[";
  for (int i = 0; i < 100; ++i) {
    // JSON allows no trailing comma, so the comma goes before each item except the first.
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

// Deterministic hex, so the page is the same on every run.
std::string hex(uint64_t seed, size_t length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    // Unsigned arithmetic wraps at 64 bits, which this generator relies on. The multiplier and the
    // increment are both odd.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top four bits give an index from 0 to 15, always inside kHex. The low bits of such a
    // generator repeat after a few steps, so they would make poor digits.
    out += kHex[seed >> 60];
  }
  return out;
}

// A signed address as the service hands out for downloads and thumbnails: long query
// strings, escaped slashes and ampersands as some encoders write them.
std::string signedAddress(uint64_t seed, std::string_view kind, std::string_view name) {
  std::string signature = hex(seed, 40);
  return "https:\\/\\/cn-beijing-data.aliyundrive.net\\/" + hex(seed + 1, 40) + "%2F" +
         hex(seed + 2, 40) + "\\/" + std::string(name) + "?di=bj29&dr=1" + hex(seed + 3, 8) +
         "&f=" + hex(seed + 4, 40) + "\\u0026" + std::string(kind) + "=1&security-token=CAIS" +
         hex(seed + 5, 110) + "&u=" + hex(seed + 6, 32) + "&x-oss-access-key-id=STS.NT" +
         hex(seed + 7, 26) + "&x-oss-expires=1709632023&x-oss-signature=" + signature +
         "&x-oss-signature-version=OSS2";
}

std::string realisticListingPage() {
  // Names as users give them, in Latin with accents, CJK, Cyrillic, with emoji, and with
  // characters the service sends escaped.
  static const std::string kNames[] = {
      "IMG_20240305_090703.jpg",
      "Résumé – version finale (2).pdf",
      "项目计划书_最终版_2024年3月.docx",
      "Отчёт за первый квартал.xlsx",
      "旅行の写真 🏖️🌅 夏休み.zip",
      "\\\"quoted\\\" name\\twith tab.txt",
      "한국어 문서 📄.hwp",
      "naïve café — déjà vu.mp3",
      "Ελληνικά αρχεία.tar.gz",
      "emoji 😀😃😄😁😆 party 🎉.mov",
  };
  std::string body = "{\"items\":[";
  for (int i = 0; i < 100; ++i) {
    // Ten names over 100 items, so each appears ten times. They are pasted in unescaped by this
    // code, so a quote or tab in a name must be written there in its JSON form.
    const std::string& name = kNames[i % std::size(kNames)];
    // Item 0 starts at seed 1000 and item 1 at 1017; the fields below add fixed steps to it, so
    // item 1 has hex(1025, 40) as its file_id.
    uint64_t seed = 1000 + static_cast<uint64_t>(i) * 17;
    if (i) body += ',';
    body +=
        R"({"drive_id":"1)" + hex(seed, 8) + R"(","domain_id":"bj29","file_id":")" +
        hex(seed + 8, 40) + R"(","name":")" + name +
        R"(","type":"file","created_at":"2024-03-05T09:07:03.512Z",)"
        R"("updated_at":"2024-03-05T09:07:03.512Z","hidden":false,"starred":false,)"
        R"("status":"available","user_meta":"{\"channel\":\"file_upload\",\"client\":\"web\"}",)"
        R"("parent_file_id":")" +
        hex(seed + 9, 40) +
        R"(","encrypt_mode":"none","content_type":"application/oct-stream",)"
        R"("file_extension":"jpg","mime_type":"image/jpeg","mime_extension":"jpg",)"
        R"("size":)" +
        std::to_string(3145728 + i * 4099) + R"(,"crc64_hash":")" +
        std::to_string(1234567890123456789ULL + static_cast<uint64_t>(i)) +
        R"(","content_hash":")" + hex(seed + 10, 40) +
        R"(","content_hash_name":"sha1","download_url":")" +
        signedAddress(seed + 11, "response-content-disposition", "file") + R"(","url":")" +
        signedAddress(seed + 12, "response-content-type", "url") + R"(","thumbnail":")" +
        signedAddress(seed + 13, "x-oss-process", "thumb") +
        R"(","category":"image","punish_flag":0,"revision_id":")" + hex(seed + 14, 40) +
        R"(","labels":["风景","people",{"score":0.98,"tags":[1,2,3]}],)"
        R"("video_media_metadata":null,"trashed":false,"sync_flag":false})";
  }
  return body + R"(],"next_marker":")" + hex(7, 40) + R"("})";
}

// The caller builds the body before the loop, so that work is not timed.
void decodePage(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    // A fresh record each time, so nothing carries over from the last pass; creating and freeing
    // it is part of the measured cost.
    drive::GetFileListResp page;
    auto status = json::Decode(body, page);
    if (!status) state.SkipWithError(status.error().text.c_str());
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  // A plain counter, not a rate: it shows the page's size beside the throughput.
  state.counters["page_bytes"] = static_cast<double>(body.size());
}

void BM_DecodeListingPage(benchmark::State& state) { decodePage(state, smallListingPage()); }
BENCHMARK(BM_DecodeListingPage);

void BM_DecodeRealisticPage(benchmark::State& state) { decodePage(state, realisticListingPage()); }
BENCHMARK(BM_DecodeRealisticPage);

// Adds up the sizes of the encoded bodies, since the length is known only once a record is
// encoded. Allocating and freeing each body is timed too.
template <class R>
void encode(benchmark::State& state, const R& record) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string body = json::Encode(record);
    bytes += body.size();
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_EncodeAccessTokenReq(benchmark::State& state) {
  drive::AccessTokenReq request;
  request.RefreshToken = hex(3, 32);
  encode(state, request);
}
BENCHMARK(BM_EncodeAccessTokenReq);

void BM_EncodeGetFileListReq(benchmark::State& state) {
  // The values go by position, so they must follow the order of the record's members. hex(7, 40)
  // is the same text the realistic page gives as next_marker.
  encode(state, drive::GetFileListReq{"1" + hex(1, 8), hex(2, 40), hex(7, 40), 100});
}
BENCHMARK(BM_EncodeGetFileListReq);

void BM_EncodeFileRef(benchmark::State& state) {
  encode(state, drive::FileRef{"1" + hex(1, 8), hex(4, 40)});
}
BENCHMARK(BM_EncodeFileRef);

// The page is decoded once, ahead of the loop, so only the selection and the formatting of lines
// are timed.
void BM_SelectAndReport(benchmark::State& state) {
  drive::GetFileListResp page;
  (void)json::Decode(smallListingPage(), page);
  // This instant falls in January 2027, while the page's items date from March 2024, so they lie
  // well before the cutoff.
  const auto cutoff = civil_time::Time::FromUnix(1'800'000'000);
  for (auto _ : state) {
    size_t bytes = 0;
    for (const auto& file : page.Items) {
      // An entry can be null, so it is tested before being dereferenced.
      if (!file || !clean::IsOld(*file, cutoff)) continue;
      run::DueItem item{file->DriveId,   file->FileId,    file->Name, file->Type, file->Size,
                          file->CreatedAt, file->UpdatedAt, {},         0};
      // Nothing is printed; summing the lengths gives the loop a result that depends on every
      // line.
      bytes += report::ReportLine(item).size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_SelectAndReport);

}  // namespace
