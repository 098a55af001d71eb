#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/converter_app.h"
#include "archivers/archiver_list.h"
#include "types/pstring.h"

namespace tulm {

// Converts the archives of a walk several at once: the steps of each archive
// (unpacking to testing) on worker threads, each in its own work folder with
// its own list of types; the folder changes, the replacements, the
// description files and every printed line on the main thread, in walk
// order, so the run ends exactly as with one job. No thread starts before
// the walk has found a second archive.
class JobPool {
 public:
  JobPool(ConverterApp& app, int jobs);
  ~JobPool();
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  // The next file of the walk (listedRegular as ConverterApp::ProcessArchive
  // takes it), and a path of it that does not fit.
  void Walked(const PString& path, bool listedRegular = false);
  void WalkedTooLong(const std::string& path);
  // Lines to print when the walk's order comes to them.
  void WalkedLines(std::string lines);
  // At the walk's end: finishes everything still under way.
  void Drain();
  // Before a fatal end or an interruption: ends the running commands and
  // the workers and removes every work folder.
  void Abandon();
  static bool Stopping(const JobPool& pool) { return pool.stop_.load(); }

 private:
  struct Item {
    PString enteredWith;  // the walk entered the folder of this path
    std::string tooLong;  // a path the walk could not hand on
    std::string lines;    // printed as they are
    std::unique_ptr<ArchiveWork> work;
    bool done = false;
  };

  void Add(std::unique_ptr<Item> item);
  void StartWorkers();
  void Worker(ArchiverList* list);
  // Handles the items at the head of the order that are ready; with wait,
  // waits for the head until there are no more than `keep` left.
  void Pump(std::size_t keep);
  // Ends the run when a worker met an exception: as the main thread's
  // out-of-memory end, or as a fatal end for anything else.
  void EndOnWorkerFailure();
  // Hands one item to the program, on the main thread and in walk order;
  // an archive no worker took is converted here first.
  void Finish(Item& item);

  ConverterApp& app_;
  int jobs_;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable workDone_;
  std::deque<std::unique_ptr<Item>> order_;  // walk order (main thread)
  std::deque<Item*> queue_;                  // waiting for a worker
  std::vector<std::unique_ptr<ArchiverList>> lists_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::exception_ptr failure_;  // the first exception a worker met
  bool quit_ = false;
  int admitted_ = 0;
  PString walkFolder_;
  std::set<PString> workNames_;  // work folders of the archives under way
};

}  // namespace tulm
