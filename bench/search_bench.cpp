// Library search over the generated books, through `find_in_library` as the
// page calls it, each book the managed folder of a library:
// - the first lookup on a fresh library (no index) against `rg -F -c`;
// - the whole background build that lookup starts, against a plain FTS5
//   trigram table of the same chapters (one row each) built by the same
//   SQLite, with both sizes;
// - one changed 25 KB chapter, looked up with the whole book and indexed
//   again, against the same lookup with nothing changed;
// - warm lookups of a rare phrase, the common Han character, a Latin word and
//   a two-character word against `rg -F -c` over the same files (process
//   start included, as a tool call would pay it), and the same lookup called
//   directly, which shows what the command adds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <string>

#include "chapters.hpp"
#include "base/sqlite.hpp"
#include "commands/commands.hpp"
#include "interface/scripted_shell.hpp"
#include "library/outline_store.hpp"
#include "outline/search_indexer.hpp"

namespace {

namespace fs = std::filesystem;
using velloma::bench::Chapters;
using velloma::json::Json;

constexpr auto kBuildPatience = std::chrono::minutes(30);

// A book as the library the page searches: its command table over a shell
// whose Documents folder holds the book as the managed folder.
class Shelf {
 public:
  explicit Shelf(const Chapters& book) : book_(book), shell_(book.data(), book.documents(), Json::array(), nullptr) {
    restart();
    // The page asks for the tree first; the library is open from then on.
    (void)call("workspace", "{}");
    auto folder = velloma::ipc::cache_folder(state_, shell_, "managed");
    if (folder) cache_ = *folder;
  }
  ~Shelf() {
    table_.reset();
    indexers_.reset();
  }

  const Chapters& book() const { return book_; }

  // Indexers and table anew: a running indexer ends as at the program's close.
  void restart() {
    table_.reset();
    indexers_.emplace(pool_);
    table_.emplace(velloma::ipc::Context{state_, shell_, pool_, preview_, *indexers_});
  }

  // A lookup over the whole book; the reply's "total", or the error text.
  velloma::Result<std::uint64_t> find(std::string_view query) {
    const auto reply = call("find_in_library", R"({"at":{"root":"managed","rel":""},"query":)" +
                                                   velloma::json::compact(Json(std::string(query))).value() + "}");
    if (reply.kind != velloma::ipc::Reply::Kind::json) return velloma::fail(reply.body);
    return (*velloma::json::parse(reply.body))["total"].get<std::uint64_t>();
  }

  // The same lookup without the command table.
  velloma::Result<std::uint64_t> lookup(std::string_view query) {
    velloma::search::Matches matches;
    auto found = velloma::search::lookup_page(cache_, book_.list(), query, 0, matches, *indexers_);
    if (!found) return found.failure();
    return matches.total;
  }

  bool wait_indexed() { return indexers_->wait(kBuildPatience); }

  // Removes the index, its indexer ended first.
  void forget_index() {
    restart();
    std::error_code ignored;
    const fs::path file = cache_ / velloma::outline_store::kIndexDatabase;
    fs::remove(file, ignored);
    fs::remove(file.string() + "-journal", ignored);
  }

  bool indexed = false;  // a whole build is there

  std::uint64_t index_bytes() const {
    std::error_code ec;
    const auto n = fs::file_size(cache_ / velloma::outline_store::kIndexDatabase, ec);
    return ec ? 0 : n;
  }

 private:
  velloma::ipc::Reply call(std::string_view name, const std::string& args) {
    std::promise<velloma::ipc::Reply> answered;
    auto reply = answered.get_future();
    table_->call(name, *velloma::json::parse(args, {.duplicates = velloma::json::DuplicateKeys::keep}),
                 [&](velloma::ipc::Reply r) { answered.set_value(std::move(r)); });
    return reply.get();
  }

  const Chapters& book_;
  velloma::ScriptedShell shell_;
  velloma::BlockingPool pool_;
  velloma::ipc::Reredi state_;
  velloma::word_preview::Preview preview_;
  std::optional<velloma::search::Indexers> indexers_;
  std::optional<velloma::ipc::CommandTable> table_;
  fs::path cache_;
};

Shelf& shelf(Chapters::Kind kind) {
  if (kind == Chapters::Kind::uniform) {
    static Shelf uniform(velloma::bench::chapters());
    return uniform;
  }
  static Shelf zipf(velloma::bench::zipf_chapters());
  return zipf;
}

std::map<Chapters::Kind, std::uint64_t>& plain_sizes() {
  static std::map<Chapters::Kind, std::uint64_t> sizes;
  return sizes;
}

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

std::string times(std::uint64_t a, std::uint64_t b) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f×", b ? static_cast<double>(a) / static_cast<double>(b) : 0.0);
  return text;
}

bool found(benchmark::State& state, const velloma::Result<std::uint64_t>& total) {
  if (total) return true;
  state.SkipWithError(total.error().c_str());
  return false;
}

// Builds the whole index unless it is there.
bool built(benchmark::State& state, Shelf& s) {
  if (s.indexed) return true;
  s.forget_index();
  if (!found(state, s.find(velloma::bench::kRarePhrase))) return false;
  if (!s.wait_indexed()) {
    state.SkipWithError("the build did not end");
    return false;
  }
  s.indexed = true;
  return true;
}

void first(benchmark::State& state, Chapters::Kind kind) {
  Shelf& s = shelf(kind);
  if (!s.book().ok()) return state.SkipWithError("cannot build the book");
  std::uint64_t total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.forget_index();
    s.indexed = false;
    state.ResumeTiming();
    auto answer = s.find(velloma::bench::kRarePhrase);
    if (!found(state, answer)) break;
    total = *answer;
  }
  s.forget_index();
  state.SetLabel(std::to_string(total) + " occurrences, no index yet; the reply comes before the build");
}

void build(benchmark::State& state, Chapters::Kind kind) {
  Shelf& s = shelf(kind);
  if (!s.book().ok()) return state.SkipWithError("cannot build the book");
  for (auto _ : state) {
    state.PauseTiming();
    s.indexed = false;
    s.forget_index();
    state.ResumeTiming();
    if (!built(state, s)) break;
  }
  const std::uint64_t index = s.index_bytes();
  std::string label = megabytes(s.book().bytes()) + " of text, index " + megabytes(index) + " (" +
                      times(index, s.book().bytes()) + " the text";
  if (auto plain = plain_sizes().find(kind); plain != plain_sizes().end()) {
    label += ", " + times(index, plain->second) + " the plain table";
  }
  state.SetLabel(label + ")");
}

// The reference build: one row per chapter in a plain trigram table.
velloma::Result<void> plain_table(const fs::path& file, const Chapters& book) {
  auto db = velloma::sqlite::Database::open(file);
  if (!db) return db.failure();
  if (auto r = db->exec("CREATE VIRTUAL TABLE plain USING fts5(body,tokenize='trigram case_sensitive 1')"); !r) return r;
  auto transaction = velloma::sqlite::Transaction::begin(*db);
  if (!transaction) return transaction.failure();
  auto insert = db->prepare("INSERT INTO plain(body) VALUES(?)");
  if (!insert) return insert.failure();
  for (const auto& chapter : book.list()) {
    std::ifstream in(chapter.path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    if (auto r = insert->bind(1, text); !r) return r;
    if (auto r = insert->run(); !r) return r;
  }
  return transaction->commit();
}

void plain(benchmark::State& state, Chapters::Kind kind) {
  const Chapters& book = shelf(kind).book();
  if (!book.ok()) return state.SkipWithError("cannot build the book");
  const fs::path file = book.folder("plain.sqlite");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(file);
    state.ResumeTiming();
    if (auto done = plain_table(file, book); !done) {
      state.SkipWithError(done.error().c_str());
      break;
    }
  }
  const std::uint64_t size = fs::file_size(file);
  plain_sizes()[kind] = size;
  state.SetLabel("plain FTS5 trigram table, " + megabytes(size) + " (" + times(size, book.bytes()) + " the text)");
  fs::remove(file);
}

void reindex_one(benchmark::State& state, Chapters::Kind kind) {
  Shelf& s = shelf(kind);
  if (!s.book().ok()) return state.SkipWithError("cannot build the book");
  if (!built(state, s)) return;
  const auto& chapter = s.book().list().front();
  std::string original;
  {
    std::ifstream in(chapter.path, std::ios::binary);
    original.assign(std::istreambuf_iterator<char>(in), {});
  }
  bool longer = false;
  for (auto _ : state) {
    state.PauseTiming();
    longer = !longer;
    std::ofstream(chapter.path, std::ios::binary | std::ios::trunc) << original << (longer ? "风\n" : "");
    state.ResumeTiming();
    if (!found(state, s.find(velloma::bench::kRarePhrase))) break;
    if (!s.wait_indexed()) {
      state.SkipWithError("the indexer did not end");
      break;
    }
  }
  std::ofstream(chapter.path, std::ios::binary | std::ios::trunc) << original;
  (void)s.find(velloma::bench::kRarePhrase);
  (void)s.wait_indexed();
  state.SetLabel("one 25 KB chapter changed, looked up with the book and indexed again");
}

std::string query_of(Chapters::Kind kind, std::string_view which) {
  if (which == "rare") return std::string(velloma::bench::kRarePhrase);
  if (which == "common") return std::string(velloma::bench::kCommonHan);
  if (which == "latin") return std::string(velloma::bench::kLatinWord);
  return shelf(kind).book().word();
}

void warm(benchmark::State& state, Chapters::Kind kind, std::string_view which, bool direct) {
  Shelf& s = shelf(kind);
  if (!s.book().ok()) return state.SkipWithError("cannot build the book");
  if (!built(state, s)) return;
  const std::string query = query_of(kind, which);
  std::uint64_t total = 0;
  for (auto _ : state) {
    auto answer = direct ? s.lookup(query) : s.find(query);
    if (!found(state, answer)) break;
    total = *answer;
  }
  state.SetLabel(std::to_string(total) + " occurrences of «" + query + "» in 2,000 chapters" +
                 (direct ? ", search::lookup_page called directly" : ""));
}

void ripgrep(benchmark::State& state, Chapters::Kind kind, std::string_view which) {
  const Chapters& book = shelf(kind).book();
  if (!book.ok()) return state.SkipWithError("cannot build the book");
  const std::string query = query_of(kind, which);
  for (auto _ : state) {
    // 1 only says that nothing matched.
    const int status = velloma::bench::run_quietly({"rg", "-F", "-c", "--", query, book.root()});
    if (status < 0 || status > 1) {
      state.SkipWithError("rg missing or failed; reference unavailable");
      break;
    }
  }
  state.SetLabel("rg -F -c «" + query + "», output to /dev/null");
}

void register_book(const std::string& name, Chapters::Kind kind) {
  const std::string prefix = "search_" + name + "/";
  auto ms = [](benchmark::internal::Benchmark* b) { return b->Unit(benchmark::kMillisecond)->UseRealTime(); };
  ms(benchmark::RegisterBenchmark((prefix + "first").c_str(), first, kind))->Iterations(3);
  ms(benchmark::RegisterBenchmark((prefix + "plain").c_str(), plain, kind))->Iterations(1);
  ms(benchmark::RegisterBenchmark((prefix + "build").c_str(), build, kind))->Iterations(1);
  ms(benchmark::RegisterBenchmark((prefix + "reindex_one").c_str(), reindex_one, kind));
  for (std::string_view which : {"rare", "common", "latin", "word"}) {
    const std::string w(which);
    ms(benchmark::RegisterBenchmark((prefix + "warm/" + w).c_str(), warm, kind, which, false));
    ms(benchmark::RegisterBenchmark((prefix + "lookup/" + w).c_str(), warm, kind, which, true));
    ms(benchmark::RegisterBenchmark((prefix + "rg/" + w).c_str(), ripgrep, kind, which));
  }
}

const bool kRegistered = [] {
  register_book("uniform", Chapters::Kind::uniform);
  register_book("zipf", Chapters::Kind::zipf);
  return true;
}();

}  // namespace
