#include "sim/pasteboard.h"

#include <mutex>

#include "sim/sim.h"

namespace panevo::sim::pasteboard {
namespace {

struct Board {
  std::mutex mutex;
  State state;
};
Board& TheBoard() {
  static auto* board = new Board();  // never destroyed: read until the process ends
  return *board;
}

const bool registered = [] {
  OnReset([] {
    Board& b = TheBoard();
    std::lock_guard<std::mutex> lock(b.mutex);
    // The count goes on across resets, as a pasteboard's does across copies: a reader that kept
    // an old count never sees it come back.
    long count = b.state.changeCount + 1;
    b.state = State();
    b.state.changeCount = count;
  });
  return true;
}();

}  // namespace

State Current() {
  Board& b = TheBoard();
  std::lock_guard<std::mutex> lock(b.mutex);
  return b.state;
}

long Clear() {
  Board& b = TheBoard();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.state.items.clear();
  b.state.filenamesGiven = false;
  b.state.filenames.reset();
  ++b.state.clears;
  return ++b.state.changeCount;
}

bool Write(const std::vector<Item>& items, bool refused) {
  Board& b = TheBoard();
  std::lock_guard<std::mutex> lock(b.mutex);
  if (refused) {
    ++b.state.refusedWrites;
    return false;
  }
  b.state.items.insert(b.state.items.end(), items.begin(), items.end());
  ++b.state.writes;
  return true;
}

long SetFromOtherApplication(std::vector<Item> items, bool filenamesGiven, std::optional<Plist> filenames) {
  Board& b = TheBoard();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.state.items = std::move(items);
  b.state.filenamesGiven = filenamesGiven;
  b.state.filenames = filenamesGiven ? std::move(filenames) : std::nullopt;
  return ++b.state.changeCount;
}

}  // namespace panevo::sim::pasteboard
