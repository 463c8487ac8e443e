#include "terminal_peer.h"

#include <unistd.h>

#include <utility>

namespace qs_test {

TerminalPeer::TerminalPeer(int fromProgram, int toProgram, Answer answer, std::chrono::milliseconds pause)
    : thread_([this, fromProgram, toProgram, answer = std::move(answer), pause] {
        Loop(fromProgram, toProgram, answer, pause);
      }) {}

void TerminalPeer::Join() {
  if (thread_.joinable()) thread_.join();
}

std::string TerminalPeer::Output() {
  std::lock_guard lock(mutex_);
  return output_;
}

bool TerminalPeer::WaitForBytes(std::size_t size, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, limit, [&] { return output_.size() >= size || closed_; });
  return output_.size() >= size;
}

void TerminalPeer::Loop(int from, int to, const Answer& answer, std::chrono::milliseconds pause) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n <= 0) break;  // the program closed its end
    std::string reply;
    {
      std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<std::size_t>(n));
      reply = answer(output_);
    }
    arrived_.notify_all();
    if (!reply.empty() && ::write(to, reply.data(), reply.size()) < 0) break;
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  arrived_.notify_all();
}

TerminalPeer::Answer AnswerOnce(std::string question, std::string answer) {
  return [question = std::move(question), answer = std::move(answer), asked = false](const std::string& out) mutable {
    if (asked || out.find(question) == std::string::npos) return std::string();
    asked = true;
    return answer;
  };
}

}  // namespace qs_test
