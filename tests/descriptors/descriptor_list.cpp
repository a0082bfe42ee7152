// descriptor_list: prints the descriptors this process was started with, one a line as
// "<number>\t<what it refers to>", in order (its own listing of /proc/self/fd left out).
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main() {
  std::vector<int> numbers;
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return 2;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    numbers.push_back(std::atoi(entry->d_name));
  }
  ::closedir(listing);
  std::sort(numbers.begin(), numbers.end());
  std::string text;
  for (const int fd : numbers) {
    char target[512];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length < 0) continue;  // the listing's own descriptor, closed since
    text +=
        std::to_string(fd) + "\t" + std::string(target, static_cast<std::size_t>(length)) + "\n";
  }
  // Written whole to descriptor 1 (nothing of stdio's own buffering to flush at exit).
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t got = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
    if (got <= 0) return 3;
    written += static_cast<std::size_t>(got);
  }
  return 0;
}
