#include "simulator/journal.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace corvelle {
namespace sim {

std::unique_ptr<Journal> Journal::Create(const std::string& path, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    if (error != nullptr) *error = path + ": cannot write the journal: " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<Journal>(new Journal(file));
}

Journal::Journal(std::FILE* file) : file_(file), created_(std::chrono::steady_clock::now()) {}

Journal::~Journal() {
  std::fclose(file_);
}

void Journal::Write(nlohmann::ordered_json record) {
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    nlohmann::ordered_json line = {{"seq", ++sequence_},
                                   {"ms", std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - created_)
                                              .count()}};
    line.update(record);
    const std::string text =
        line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
  } catch (...) {
    // A journal line that cannot be written is lost; the service goes on.
  }
}

}  // namespace sim
}  // namespace corvelle
