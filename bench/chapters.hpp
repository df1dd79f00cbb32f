// A generated book for the search and outline benchmarks: 2,000 chapters of
// about 25 KB of mixed Chinese and Latin text, written once per process
// beside the benchmark binary and removed at exit.
//
// The text is drawn from a fixed seed: Han characters with a skewed
// frequency ("的" the most common), Latin words among them ("river" one of
// them), chapter headings, and the rare phrase "青鸾玉笛" in five chapters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "outline/search.hpp"

namespace velloma::bench {

inline constexpr int kChapters = 2000;
inline constexpr std::size_t kChapterBytes = 25'000;
inline constexpr std::string_view kRarePhrase = "青鸾玉笛";
inline constexpr std::string_view kCommonHan = "的";
inline constexpr std::string_view kLatinWord = "river";

class Chapters {
 public:
  Chapters() : scratch_(disk_dir()) {
    if (!scratch_.ok()) return;
    root_ = scratch_.path() / "book";
    const char* words[] = {"river", "stone", "light", "the", "and", "Velloma", "chapter", "north", "wind", "42"};
    std::mt19937 random(11);
    std::string text;
    for (int c = 0; c < kChapters; ++c) {
      const std::string rel = "卷" + std::to_string(c / 100 + 1) + "/第" + std::to_string(c + 1) + "章.md";
      text = "# 第" + std::to_string(c + 1) + "章 风起\n\n";
      if (c % 400 == 7) text += std::string(kRarePhrase) + "在此。\n";
      while (text.size() < kChapterBytes) {
        const int line = 20 + static_cast<int>(random() % 100);
        for (int i = 0; i < line; ++i) {
          const std::uint32_t r = random() % 100;
          if (r < 6) {
            text += kCommonHan;
          } else if (r < 12) {
            text += " ";
            text += words[random() % std::size(words)];
            text += " ";
          } else if (r < 16) {
            text += "，";
          } else {
            // Skewed towards the start of the range, as real text is.
            const std::uint32_t a = random() % 3000, b = random() % 3000;
            text += utf8_of(0x4E00 + (a * b) / 3000);
          }
        }
        text += "。\n";
        if (random() % 40 == 0) text += "\n## 第" + std::to_string(random() % 99 + 1) + "节 夜\n\n";
      }
      const fs::path file = root_ / rel;
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << text;
      bytes_ += text.size();
      list_.push_back({library::Item{"managed", rel}, file});
    }
  }

  bool ok() const { return !list_.empty(); }
  const fs::path& root() const { return root_; }
  const std::vector<search::Manuscript>& list() const { return list_; }
  std::uint64_t bytes() const { return bytes_; }
  // A fresh folder inside the scratch folder.
  fs::path folder(const std::string& name) const { return scratch_.path() / name; }

 private:
  static std::string utf8_of(std::uint32_t c) {
    std::string out;
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
    return out;
  }

  Scratch scratch_;
  fs::path root_;
  std::vector<search::Manuscript> list_;
  std::uint64_t bytes_ = 0;
};

inline const Chapters& chapters() {
  static const Chapters built;
  return built;
}

}  // namespace velloma::bench
