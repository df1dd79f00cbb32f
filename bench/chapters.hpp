// Generated books for the search and outline benchmarks: 2,000 chapters of
// about 25 KB of Chinese text with Latin words among it, written once per
// process as the managed folder of a library in a scratch folder beside the
// benchmark binary, and removed at exit.
//
// Two kinds, each from a fixed seed:
// - uniform: Han characters drawn one by one with a mild skew ("的" the most
//   common), far more distinct character pairs than prose has;
// - Zipf: words of one to four characters drawn by a Zipf law from a
//   vocabulary whose characters are themselves drawn by one, in sentences
//   and paragraphs, closer to a real novel.
// Both hold the rare phrase "青鸾玉笛" in five chapters, "的" as the most
// common character and "river" among the Latin words; `word()` names a
// two-character word of middling frequency.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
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
  enum class Kind { uniform, zipf };

  explicit Chapters(Kind kind) : scratch_(disk_dir()) {
    if (!scratch_.ok()) return;
    root_ = scratch_.path() / "Documents" / "Velloma" / "文稿箱";
    std::mt19937 random(11);
    std::optional<Zipf> zipf;
    if (kind == Kind::zipf) zipf.emplace(random);
    word_ = zipf ? zipf->word_of_rank(60) : "风起";
    std::string text;
    for (int c = 0; c < kChapters; ++c) {
      const std::string rel = "卷" + std::to_string(c / 100 + 1) + "/第" + std::to_string(c + 1) + "章.md";
      text = "# 第" + std::to_string(c + 1) + "章 风起\n\n";
      if (c % 400 == 7) text += std::string(kRarePhrase) + "在此。\n";
      while (text.size() < kChapterBytes) {
        if (zipf) {
          zipf->paragraph(text);
        } else {
          uniform_line(random, text);
        }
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
  // The managed folder holding the chapters.
  const fs::path& root() const { return root_; }
  // The Documents folder and a data folder of the library around it.
  fs::path documents() const { return scratch_.path() / "Documents"; }
  fs::path data() const { return scratch_.path() / "data"; }
  const std::vector<search::Manuscript>& list() const { return list_; }
  std::uint64_t bytes() const { return bytes_; }
  const std::string& word() const { return word_; }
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

  static constexpr const char* kWords[] = {"river", "stone", "light", "the", "and", "Velloma", "chapter", "north",
                                          "wind", "42"};

  static void uniform_line(std::mt19937& random, std::string& text) {
    const int line = 20 + static_cast<int>(random() % 100);
    for (int i = 0; i < line; ++i) {
      const std::uint32_t r = random() % 100;
      if (r < 6) {
        text += kCommonHan;
      } else if (r < 12) {
        text += " ";
        text += kWords[random() % std::size(kWords)];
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
  }

  // Words by a Zipf law over a vocabulary of 30,000, whose characters follow
  // a Zipf law over 5,000; the most common words are common characters.
  class Zipf {
   public:
    explicit Zipf(std::mt19937& random) : random_(random) {
      const auto characters = weights(5000, 1.0);
      std::vector<std::string> han;
      // Ranks spread over the common block, "的" first.
      han.push_back(std::string(kCommonHan));
      for (std::uint32_t r = 1; han.size() < 5000; ++r) {
        const std::uint32_t c = 0x4E00 + (r * 7919) % 0x5000;
        if (c != 0x7684) han.push_back(utf8_of(c));  // U+7684 is "的"
      }
      vocabulary_.push_back(std::string(kCommonHan));
      while (vocabulary_.size() < 30000) {
        const std::uint32_t r = random_() % 100;
        const int length = r < 25 ? 1 : r < 80 ? 2 : r < 92 ? 3 : 4;
        std::string word;
        for (int i = 0; i < length; ++i) word += han[draw(characters)];
        vocabulary_.push_back(std::move(word));
      }
      words_ = weights(vocabulary_.size(), 1.05);
    }

    // The first two-character word at or after `rank`.
    std::string word_of_rank(std::size_t rank) const {
      for (std::size_t r = rank; r < vocabulary_.size(); ++r) {
        if (vocabulary_[r].size() == 6) return vocabulary_[r];
      }
      return vocabulary_[rank];
    }

    void paragraph(std::string& text) {
      const int sentences = 1 + static_cast<int>(random_() % 5);
      for (int s = 0; s < sentences; ++s) {
        const int clauses = 1 + static_cast<int>(random_() % 3);
        for (int c = 0; c < clauses; ++c) {
          const int words = 3 + static_cast<int>(random_() % 8);
          for (int w = 0; w < words; ++w) {
            if (random_() % 100 == 0) {
              text += " ";
              text += kWords[random_() % std::size(kWords)];
              text += " ";
            } else {
              text += vocabulary_[draw(words_)];
            }
          }
          text += c + 1 < clauses ? "，" : "。";
        }
      }
      text += "\n";
      if (random_() % 4 == 0) text += "\n";
    }

   private:
    static std::vector<double> weights(std::size_t n, double exponent) {
      std::vector<double> cumulative(n);
      double sum = 0;
      for (std::size_t r = 0; r < n; ++r) cumulative[r] = sum += 1.0 / std::pow(static_cast<double>(r + 1), exponent);
      for (double& c : cumulative) c /= sum;
      return cumulative;
    }
    std::size_t draw(const std::vector<double>& cumulative) {
      const double u = std::uniform_real_distribution<double>(0, 1)(random_);
      return std::min<std::size_t>(std::upper_bound(cumulative.begin(), cumulative.end(), u) - cumulative.begin(),
                                   cumulative.size() - 1);
    }

    std::mt19937& random_;
    std::vector<std::string> vocabulary_;
    std::vector<double> words_;
  };

  Scratch scratch_;
  fs::path root_;
  std::vector<search::Manuscript> list_;
  std::uint64_t bytes_ = 0;
  std::string word_;
};

inline const Chapters& chapters() {
  static const Chapters built(Chapters::Kind::uniform);
  return built;
}

inline const Chapters& zipf_chapters() {
  static const Chapters built(Chapters::Kind::zipf);
  return built;
}

}  // namespace velloma::bench
