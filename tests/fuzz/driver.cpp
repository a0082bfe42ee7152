// A small random-mutation driver for fuzz entries written with the libFuzzer signature.
//
// CI has no coverage-guided fuzzer for g++ 12, so each entry is linked with this driver and run
// for a bounded time from a fixed seed, starting from a corpus of valid inputs. The same entry
// files link unchanged against libFuzzer when a suitable compiler is available.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// Replays each corpus input once unchanged, then feeds mutated copies to LLVMFuzzerTestOneInput
// until the time or run limit is reached. main reads the flags, loads the corpus and hands it to
// Mutator, which keeps a reference to it and draws its random choices from one seeded generator.
// With the same build, seed and corpus the sequence of inputs is therefore the same, and the clock
// decides only how far along it a run gets. The entry's return value is ignored, so a finding
// shows only when the entry ends the process.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Options {
  std::uint64_t seed = 1;
  double seconds = 4;
  std::uint64_t max_runs = 0;  // 0: bounded by time only
  std::string corpus;
};

// Matches a prefix, so callers pass the name with its "=": "--seed=7" leaves "7" in out. Without a
// match out is untouched.
bool take(std::string_view arg, std::string_view name, std::string& out) {
  if (!arg.starts_with(name)) return false;
  out = std::string(arg.substr(name.size()));
  return true;
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string value;
    std::string_view arg = argv[i];
    // strtoull and strtod give 0 for text without a number; for --runs that means no run limit.
    if (take(arg, "--seed=", value))
      options.seed = std::strtoull(value.c_str(), nullptr, 10);
    else if (take(arg, "--seconds=", value))
      options.seconds = std::strtod(value.c_str(), nullptr);
    else if (take(arg, "--runs=", value))
      options.max_runs = std::strtoull(value.c_str(), nullptr, 10);
    else if (take(arg, "--corpus=", value))
      options.corpus = value;
    else {
      std::fprintf(stderr, "fuzz: unknown argument %s\n", argv[i]);
      std::exit(2);
    }
  }
  return options;
}

std::vector<Bytes> load_corpus(const std::string& dir) {
  std::vector<Bytes> corpus;
  std::error_code ec;
  // With the error_code overload a missing path counts as no directory instead of throwing, and
  // the run starts from the empty input below.
  if (!dir.empty() && std::filesystem::is_directory(dir, ec)) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());  // a fixed order keeps runs reproducible
    for (const auto& path : files) {
      std::ifstream in(path, std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  // Mutator indexes the corpus without checking its size, so there must be at least one entry,
  // even an empty one.
  if (corpus.empty()) corpus.emplace_back();
  return corpus;
}

class Mutator {
 public:
  // Only a reference to the corpus is kept: it must outlive the mutator and stay unchanged.
  Mutator(std::uint64_t seed, const std::vector<Bytes>& corpus) : rng_(seed), corpus_(corpus) {
    // Tokens taken from the corpus give mutations a chance to build structure.
    for (const auto& input : corpus) {
      // Tokens start at every third byte and are 1 to 8 bytes long, clipped at the input's end: 5
      // bytes give starts 0 and 3, the second token at most 2 long. The 4096 limit is shared by
      // all inputs, so earlier files fill it first.
      for (std::size_t i = 0; i + 1 < input.size() && tokens_.size() < 4096; i += 3) {
        std::size_t len = 1 + rng_() % 8;
        if (i + len > input.size()) len = input.size() - i;
        tokens_.emplace_back(input.begin() + i, input.begin() + i + len);
      }
    }
  }

  // Stacks 1 to 8 mutations on a copy of a corpus entry; results never go back into the corpus.
  Bytes next() {
    Bytes input = corpus_[pick(corpus_.size())];
    std::size_t rounds = 1 + pick(8);
    for (std::size_t r = 0; r < rounds; ++r)
      mutate(input);
    if (input.size() > 1 << 16) input.resize(1 << 16);
    return input;
  }

 private:
  // Yields 0 to n - 1, and 0 for n == 0, which is no valid index: callers check for empty
  // containers first.
  std::size_t pick(std::size_t n) { return n == 0 ? 0 : rng_() % n; }

  void mutate(Bytes& input) {
    static constexpr std::uint8_t interesting[] = {0,   1,   0x7f, 0x80, 0xff, '"',  '\\', '{', '}',
                                                   '[', ']', ',',  ':',  '-',  '.',  'e',  '0', '9',
                                                   'u', ' ', '\n', 0xc3, 0xa9, 0xed, 0xa0, 0xf4};
    switch (pick(7)) {
      case 0:  // flip a bit
        if (!input.empty()) input[pick(input.size())] ^= std::uint8_t(1u << pick(8));
        break;
      case 1:  // set an interesting byte
        if (!input.empty()) input[pick(input.size())] = interesting[pick(sizeof interesting)];
        break;
      case 2:  // insert an interesting byte
        // The + 1 allows insertion at the end, and makes this work on an empty input.
        input.insert(input.begin() + pick(input.size() + 1), interesting[pick(sizeof interesting)]);
        break;
      case 3:  // erase a range
        if (!input.empty()) {
          std::size_t at = pick(input.size());
          // Bounded by what follows at: with 20 bytes and at = 15, len is 1 to 5.
          std::size_t len = 1 + pick(std::min<std::size_t>(16, input.size() - at));
          input.erase(input.begin() + at, input.begin() + at + len);
        }
        break;
      case 4:  // insert a token
        if (!tokens_.empty()) {
          const Bytes& token = tokens_[pick(tokens_.size())];
          input.insert(input.begin() + pick(input.size() + 1), token.begin(), token.end());
        }
        break;
      case 5:  // duplicate a range
        if (!input.empty()) {
          std::size_t at = pick(input.size());
          std::size_t len = 1 + pick(std::min<std::size_t>(64, input.size() - at));
          // Copied first, because a vector's insert may not take a range of its own elements.
          Bytes piece(input.begin() + at, input.begin() + at + len);
          input.insert(input.begin() + pick(input.size() + 1), piece.begin(), piece.end());
        }
        break;
      // Keeps a random-length prefix and appends a tail of the other entry: 10 bytes cut to 4,
      // plus an 8-byte entry from offset 5, make 7.
      default: {  // splice with another corpus entry
        const Bytes& other = corpus_[pick(corpus_.size())];
        if (!other.empty()) {
          std::size_t from = pick(other.size());
          input.resize(std::min(input.size(), pick(input.size() + 1)));
          input.insert(input.end(), other.begin() + from, other.end());
        }
      }
    }
  }

  std::mt19937_64 rng_;
  const std::vector<Bytes>& corpus_;
  std::vector<Bytes> tokens_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  std::vector<Bytes> corpus = load_corpus(options.corpus);
  // This replay comes before the deadline is set and is not counted in runs.
  for (const auto& input : corpus)
    LLVMFuzzerTestOneInput(input.data(), input.size());

  Mutator mutator(options.seed, corpus);
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(options.seconds));
  std::uint64_t runs = 0;
  while (options.max_runs == 0 || runs < options.max_runs) {
    // The clock is read before the first run and then every 64 runs, so slow inputs can overrun
    // the deadline.
    if ((runs & 63) == 0 && std::chrono::steady_clock::now() >= deadline) break;
    Bytes input = mutator.next();
    LLVMFuzzerTestOneInput(input.data(), input.size());
    ++runs;
  }
  std::printf("fuzz: %llu runs from %zu corpus inputs, seed %llu\n",
              static_cast<unsigned long long>(runs), corpus.size(),
              static_cast<unsigned long long>(options.seed));
  return 0;
}
