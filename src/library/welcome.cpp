/*
 * Places the welcome letter in the managed folder, or finds the one already there, and records its
 * path in the settings. Once a path is recorded, Library::welcome only examines that file: it
 * returns a current letter, upgrades an untouched previous one and otherwise answers with nothing.
 * Without a recorded path it looks for an identical copy through find_copy, creates the letter if
 * there is none, and then persists the path. An empty answer means there is no letter to show and
 * is not a failure.
 */
#include "library/welcome.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <system_error>
#include <vector>

#include "base/files.hpp"
#include "library/library.hpp"
#include "base/utf8.hpp"

namespace velloma::library {

namespace fs = std::filesystem;

namespace {

// Files are compared with this text byte for byte, so even a changed space makes existing copies
// count as different.
constexpr std::string_view kChineseText = R"(# 写给用户的一封信

你好，欢迎来到 Velloma。

这里是为长篇写作准备的一个安静角落。下面几件小事，能帮你很快上手：

- **文库**：左侧是你的文库。每篇文稿都是普通的 Markdown 文件，放在“文稿箱”文件夹里；你也可以添加别处的文件夹，或在它旁边新建并列的文库。
- **自动保存**：只管写。停笔片刻，文字就已稳稳落在磁盘上，不必记着按保存。
- **大纲**：用 `#` 和 `##` 写下章节标题，右侧的大纲和字数会随之更新。
- **搜索**：一次搜遍整个文库，逐页翻看命中的段落和上下文。
- **回收站**：删除的文稿和文件夹先进回收站，随时可以恢复；确定不要了再清空。
- **导出**：写好之后，可以导出为 DOCX、PDF、Markdown 或纯文本。

这封信本身也是一篇文稿，读完可以随手删掉。

祝写作顺利！

Velloma
)";

constexpr std::string_view kEnglishText = R"(# A letter to Velloma users

Hello, and welcome to Velloma.

This is a quiet place for long-form writing. A few things will help you settle in:

- **Library**: the left side shows your library. Each manuscript is a plain Markdown file in the folder "文稿箱"; you can add folders from elsewhere too, or create new roots beside it.
- **Autosave**: just write. Moments after you pause, your words are safely on disk; there is no save button to remember.
- **Outline**: give your chapters headings with `#` and `##`, and the outline and word counts follow along.
- **Search**: search the whole library at once and page through the hits with their context.
- **Trash**: deleted manuscripts and folders wait in the trash until you restore them or empty it for good.
- **Export**: when a piece is ready, export it to DOCX, PDF, Markdown or plain text.

This letter is a manuscript like any other; delete it whenever you like.

Happy writing,
Velloma
)";

// When the text changes, the length and digest have to be those of the text it replaces; otherwise
// untouched copies of that text are no longer recognised and stay as they are.
constexpr Letter kChinese{"写给用户的一封信.md", kChineseText, 287,
                          "3cc23c243f21e25c79f5022ec7977f4c9b51414c18f0787a45414bce0cb2bd36"};
constexpr Letter kEnglish{"A letter to Velloma users.md", kEnglishText, 286,
                          "0e5e8a4234ceab9dfeaca5a00a1e5fdd1a5c9c317fa86400a0233d3d0619632d"};
constexpr const Letter* kLetters[] = {&kChinese, &kEnglish};

// The letter's own name, or its stem, a space, a decimal number (a "+" sign
// allowed) and ".md": the names a copy of the letter may have been given.
bool letter_name(std::string_view name, const Letter& letter) {
  if (name == letter.file_name) return true;
  const std::string_view stem = letter.stem();
  if (!name.starts_with(stem) || !name.ends_with(".md")) return false;
  // Cannot wrap: neither stem ends with the start of ".md", so a name that passed both tests is at
  // least three bytes longer than the stem. For "A letter to Velloma users 2.md" this leaves " 2".
  std::string_view number = name.substr(stem.size(), name.size() - stem.size() - 3);
  if (!number.starts_with(' ')) return false;
  number.remove_prefix(1);
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  std::uint64_t value = 0;
  const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
  // A number too large for 64 bits sets an error here, so such a name is not taken for a copy.
  return parsed.ec == std::errc() && parsed.ptr == number.data() + number.size();
}

bool is_folder(const fs::path& path) {
  struct stat st{};
  // stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
  // examined counts as none.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An unchanged copy of the requested letter at the top of the managed folder.
Result<std::optional<std::string>> find_copy(const fs::path& folder, const Letter& letter) {
  std::error_code ec;
  fs::directory_iterator listing(folder, ec);
  if (ec) return fail(files::error(ec));
  std::vector<std::string> names;
  for (; listing != fs::directory_iterator(); listing.increment(ec)) {
    if (ec) break;
    std::string name = listing->path().filename().native();
    if (utf8::valid(name) && letter_name(name, letter)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());  // the listing's order is the system's whim
  for (const auto& name : names) {
    const fs::path path = folder / name;
    struct stat st{};
    // lstat does not follow links, so a symbolic link is passed over even if its target holds the
    // letter.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Comparing sizes first spares reading files that cannot match.
    if (static_cast<std::uint64_t>(st.st_size) != letter.text.size()) continue;
    auto bytes = files::read_bytes(path);
    // A file that cannot be read is treated as no match, and the search goes on with the next
    // name.
    if (bytes && *bytes == letter.text) return std::optional<std::string>(name);
  }
  return std::optional<std::string>();
}

}  // namespace

const Letter& letter(bool english) { return english ? kEnglish : kChinese; }

Result<std::optional<Item>> Library::welcome(bool english) {
  using Answer = std::optional<Item>;
  if (!is_folder(settings.external)) return Answer();

  // With a path recorded, no second letter is created: if the writer deleted, moved or edited the
  // file, the answer is empty. `english` plays no part in this branch.
  if (settings.welcome_file) {
    Item item{std::string(kManagedId), *settings.welcome_file};
    auto path = resolve(item);
    if (!path) return Answer();
    struct stat st{};
    if (::lstat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Answer();
    const auto length = static_cast<std::uint64_t>(st.st_size);
    // Both languages are tried, since the recorded letter may be in either. A file of, say, 5
    // bytes fits no known version and is answered without being read.
    const bool known_length = std::any_of(std::begin(kLetters), std::end(kLetters), [&](const Letter* l) {
      return length == l->text.size() || length == l->previous_length;
    });
    if (!known_length) return Answer();
    auto text = files::read(*path);
    if (!text) return text.failure();
    if (*text == kChinese.text || *text == kEnglish.text) return Answer(std::move(item));
    const std::string digest = files::digest(*text);
    for (const Letter* l : kLetters) {
      // Length and digest must both match the same letter. An edited file that happens to be 286
      // bytes long still fails on the digest and is left alone, while a match is replaced by the
      // text in its own language.
      if (length != l->previous_length || digest != l->previous_digest) continue;
      if (auto replaced = files::replace_bytes(*path, digest, l->text); !replaced) return replaced.failure();
      return Answer(std::move(item));
    }
    return Answer();
  }

  const Letter& wanted = letter(english);
  // Looking first lets an identical copy be adopted instead of putting a second letter beside it.
  auto copy = find_copy(settings.external, wanted);
  if (!copy) return copy.failure();
  Item item;
  if (*copy) {
    item = Item{std::string(kManagedId), std::move(**copy)};
  } else {
    auto created = create(Item{std::string(kManagedId), ""}, wanted.file_name, wanted.text);
    if (!created) return created.failure();
    // The path is taken from what create returns, not assumed to be wanted.file_name.
    item = std::move(*created);
  }
  settings.welcome_file = item.rel;
  if (auto saved = persist(); !saved) {
    // Takes the path back so that memory does not claim what was not saved. A letter just created
    // stays on disk, and the next call can find it by its bytes and try to save again.
    settings.welcome_file.reset();
    return saved.failure();
  }
  return Answer(std::move(item));
}

}  // namespace velloma::library
