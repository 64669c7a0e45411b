#include "cvlog/logger.h"

#include <pthread.h>

#include <cctype>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/format.h"
#include "cvlog/asyncduplicator/async_duplicator.h"
#include "cvlog/ending.h"
#include "cvlog/in_place_control.h"
#include "cvlog/syncduplicator/sync_duplicator.h"
#include "platform/thread.h"
#include "proto/enums.h"

namespace cvlog {
namespace {

std::atomic<Exiter> g_exiter{nullptr};

// Finishes a timer on every way out of a scope, aborts included.
class TimerScope {
 public:
  explicit TimerScope(timerThing t) : t_(std::move(t)) {}
  ~TimerScope() {
    if (t_.gauge != nullptr) t_.finished();
  }

 private:
  timerThing t_;
};

std::string ListText(const std::vector<LogValue>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ' ';
    out += FormatValues("%v", {values[i]});
  }
  return out + "]";
}

// Statement counting off the logging thread: one worker, started by the first count (start-up
// starts no thread), takes every queued count at once and adds them in order. A statement only
// appends to the queue, so counting never delays it, and a busy process does not start a thread
// per statement.
class CountWorker {
 public:
  static CountWorker& Get() {
    // Never destroyed: counting may still run while the process exits.
    static auto* worker = new CountWorker();
    return *worker;
  }

  void Count(std::shared_ptr<metrics::Counter> counter, logpb::Level level) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!started_) {
      platform::StartDetachedThread([this] { Run(); });
      started_ = true;
    }
    pending_.emplace_back(std::move(counter), level);
    // Notify while holding the mutex (mingw's condition variables need it), and only when the
    // worker is asleep: a wake-up is a system call.
    if (waiting_) wake_.notify_one();
  }

 private:
  using Item = std::pair<std::shared_ptr<metrics::Counter>, logpb::Level>;

  [[noreturn]] void Run() {
    std::vector<Item> batch;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mu_);
        waiting_ = true;
        wake_.wait(lock, [this] { return !pending_.empty(); });
        waiting_ = false;
        batch.swap(pending_);
      }
      for (const auto& [counter, level] : batch) {
        std::string name = logpb::LevelString(level);
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        counter->With({labelLogSeverity, name})->Add(1);
      }
      batch.clear();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::vector<Item> pending_;
  bool started_ = false;
  bool waiting_ = false;
};

// Memory for loggers. A logger made per request lives for one request, so each thread keeps a
// few freed logger blocks (the logger and its shared_ptr control block: one allocation) for its
// next ones rather than going through the general allocator for every request. The cache is a
// plain pointer (with mingw's emulated TLS, thread_local destructors are not safe to rely on);
// a thread-specific key frees it when its thread ends. Under AddressSanitizer nothing is kept,
// so that a logger used after it was freed is still reported.
class LoggerBlocks {
 public:
  static void* Take(std::size_t size) {
    Cache* cache = t_cache;
    if (cache == nullptr && kKept > 0 && !t_ended) cache = MakeCache(size);
    if (cache != nullptr && cache->size == size && cache->count > 0) {
      return cache->blocks[--cache->count];
    }
    return ::operator new(size);
  }
  static void Give(void* block, std::size_t size) noexcept {
    Cache* cache = t_cache;
    if (cache != nullptr && cache->size == size && cache->count < kKept) {
      cache->blocks[cache->count++] = block;
      return;
    }
    ::operator delete(block, size);
  }

 private:
#ifdef __SANITIZE_ADDRESS__
  static constexpr std::size_t kKept = 0;
#else
  static constexpr std::size_t kKept = 8;
#endif
  struct Cache {
    std::size_t size = 0;  // every block is of the one type allocate_shared makes for a logger
    std::size_t count = 0;
    void* blocks[kKept > 0 ? kKept : 1];
  };
  static Cache* MakeCache(std::size_t size) {
    static const pthread_key_t key = [] {
      pthread_key_t k;
      if (pthread_key_create(&k, &FreeCache) != 0) std::abort();
      return k;
    }();
    auto* cache = new Cache();
    cache->size = size;
    pthread_setspecific(key, cache);
    t_cache = cache;
    return cache;
  }
  static void FreeCache(void* p) {
    auto* cache = static_cast<Cache*>(p);
    t_cache = nullptr;  // loggers freed later on this thread go to the general allocator
    t_ended = true;
    for (std::size_t i = 0; i < cache->count; ++i) ::operator delete(cache->blocks[i], cache->size);
    delete cache;
  }

  static thread_local Cache* t_cache;
  static thread_local bool t_ended;
};
thread_local LoggerBlocks::Cache* LoggerBlocks::t_cache = nullptr;
thread_local bool LoggerBlocks::t_ended = false;

// A logger, the control block of the shared_ptr that owns it and their bookkeeping, in one
// block from LoggerBlocks. Made this way rather than by allocate_shared with
// enable_shared_from_this, whose weak count costs atomic operations on every logger: here a
// logger that was only ever owned by its one shared_ptr (a logger per request) is made and
// freed with none, and WithDebug's rare second owner (self()) counts itself in `owners`.
struct LoggerBlock {
  alignas(Logger) unsigned char logger[sizeof(Logger)];
  // The shared_ptr that owns the logger (until its use count ends) plus each self() handle;
  // the logger is destroyed when the last of them lets go.
  std::atomic<std::uint32_t> owners{1};
  // The logger and the control block (which outlives its use count while weak_ptrs remain);
  // the block is freed when both are gone.
  std::atomic<std::uint32_t> parts{2};
  alignas(std::max_align_t) unsigned char control[64];

  Logger* get() { return std::launder(reinterpret_cast<Logger*>(logger)); }
  static LoggerBlock* Of(Logger* logger) { return reinterpret_cast<LoggerBlock*>(logger); }

  // The logger is gone: frees the block once the control block is gone too.
  void PartGone() {
    if (parts.load(std::memory_order_acquire) == 1 ||
        parts.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      this->~LoggerBlock();
      LoggerBlocks::Give(this, sizeof(LoggerBlock));
    }
  }
  // One owner lets go; the last one destroys the logger.
  void Release(bool first_owner) {
    // Alone (no self() handle exists, and none can be made without an owner): no atomic write.
    if (owners.load(std::memory_order_acquire) == 1 ||
        owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      get()->~Logger();
      if (first_owner) {
        // The control block, still there, frees the block when it goes: nobody else is left
        // to touch `parts`.
        parts.store(1, std::memory_order_relaxed);
      } else {
        PartGone();
      }
    }
  }
};
static_assert(offsetof(LoggerBlock, logger) == 0);

// The first owner's deleter and the allocator that puts its control block in the block.
struct FirstOwnerRelease {
  void operator()(Logger* logger) const { LoggerBlock::Of(logger)->Release(true); }
};
void ControlGone(LoggerBlock* block) { block->PartGone(); }
using InBlockAllocator = internal::InPlaceControl<Logger, LoggerBlock, &ControlGone>;

// A logger built from `args` in a new block, owned by the shared_ptr returned.
template <typename... A>
std::shared_ptr<Logger> MakeLogger(A&&... args) {
  void* memory = LoggerBlocks::Take(sizeof(LoggerBlock));
  LoggerBlock* block;
  try {
    // Default- not value-initialised: the latter would zero the logger's storage first.
    block = new (memory) LoggerBlock;
    new (block->logger) Logger(std::forward<A>(args)...);
  } catch (...) {
    LoggerBlocks::Give(memory, sizeof(LoggerBlock));
    throw;
  }
  // Neither throws: the control block needs no memory of its own.
  return std::shared_ptr<Logger>(block->get(), FirstOwnerRelease(), InBlockAllocator(block));
}

}  // namespace

Exiter SetExiter(Exiter exiter) { return g_exiter.exchange(exiter); }

void timerThing::finished() const {
  if (gauge != nullptr) gauge->Set(static_cast<double>(internal::NowNanos() - start));
}

timerThing startTimer(const std::shared_ptr<metrics::Gauge>& gauge,
                      const metrics::LabelValues& label_values) {
  timerThing t;
  if (gauge == nullptr) return t;  // nothing to time: spare the clock reading
  t.gauge = label_values.empty() ? gauge : gauge->With(label_values);
  t.start = internal::NowNanos();
  return t;
}

namespace internal {

namespace {

// Where every StatementLock's writers and blocked readers wait. Never destroyed: a logger may be
// used while the process exits.
struct LockWaits {
  std::mutex mu;
  std::condition_variable changed;
};
LockWaits& Waits() {
  static auto* waits = new LockWaits();
  return *waits;
}

// Every thread's reader slots; sets are never freed, only handed to a later thread.
std::atomic<ReaderSlots*> g_reader_slots{nullptr};
thread_local bool t_reader_slots_ended = false;

// An ending thread's slots (it holds no lock any more) go to the next new thread; locks this
// thread takes later are counted.
void GiveBackSlots(void* slots) {
  t_reader_slots = nullptr;
  t_reader_slots_ended = true;
  static_cast<ReaderSlots*>(slots)->taken.store(false, std::memory_order_release);
}

bool SlotHolds(const StatementLock* lock) {
  for (ReaderSlots* s = g_reader_slots.load(std::memory_order_acquire); s != nullptr; s = s->next) {
    for (const auto& held : s->held) {
      if (held.load(std::memory_order_acquire) == lock) return true;
    }
  }
  return false;
}

}  // namespace

constinit thread_local ReaderSlots* t_reader_slots = nullptr;

ReaderSlots* StatementLock::SlotsOfThisThread() {
  if (t_reader_slots_ended || !platform::ProcessBarrierAvailable()) return nullptr;
  static const pthread_key_t key = [] {
    pthread_key_t k;
    if (pthread_key_create(&k, &GiveBackSlots) != 0) std::abort();
    return k;
  }();
  ReaderSlots* slots = nullptr;
  for (ReaderSlots* s = g_reader_slots.load(std::memory_order_acquire); s != nullptr; s = s->next) {
    bool taken = false;
    if (s->taken.compare_exchange_strong(taken, true, std::memory_order_acquire)) {
      slots = s;
      break;
    }
  }
  if (slots == nullptr) {
    slots = new ReaderSlots();
    slots->next = g_reader_slots.load(std::memory_order_relaxed);
    while (!g_reader_slots.compare_exchange_weak(slots->next, slots, std::memory_order_release)) {
    }
  }
  pthread_setspecific(key, slots);
  t_reader_slots = slots;
  return slots;
}

void StatementLock::EndSlotReading() {
  state_.fetch_or(kCounted, std::memory_order_seq_cst);
  if (!platform::ProcessBarrierAvailable()) return;  // then no slot was ever taken
  platform::ProcessBarrier();
  // Every reader that filled a slot before the barrier is seen now; every later one sees
  // kCounted and counts itself instead. Readers in slots tell nobody when they leave: look again
  // now and then.
  for (int looks = 0; SlotHolds(this); ++looks) {
    if (looks < 64) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
}

void StatementLock::lock() {
  LockWaits& waits = Waits();
  std::unique_lock<std::mutex> lock(waits.mu);
  std::uint32_t state = state_.load(std::memory_order_relaxed);
  // One writer at a time claims the lock...
  for (;;) {
    if (state & kClaimed) {
      waits.changed.wait(lock);
      state = state_.load(std::memory_order_relaxed);
    } else if (state_.compare_exchange_weak(state, state | kClaimed, std::memory_order_relaxed)) {
      state |= kClaimed;
      break;
    }
  }
  // The lock's first writer moves its readers from slots to the count, for good: from then on
  // the last reader to leave sees a waiting writer.
  if ((state & kCounted) == 0) {
    lock.unlock();
    EndSlotReading();
    lock.lock();
    state = state_.load(std::memory_order_relaxed);
  }
  // ...and takes it once no reader is left.
  for (;;) {
    if (state < kReader) {
      if (state_.compare_exchange_weak(state, kCounted | kClaimed | kWriter,
                                       std::memory_order_acquire, std::memory_order_relaxed)) {
        return;
      }
    } else if ((state & kWaiting) == 0) {
      // The last reader to leave sees the flag and wakes this writer (under the mutex, so not
      // before the wait below has begun).
      if (state_.compare_exchange_weak(state, state | kWaiting, std::memory_order_relaxed)) {
        state |= kWaiting;
      }
    } else {
      waits.changed.wait(lock);
      state = state_.load(std::memory_order_relaxed);
    }
  }
}

void StatementLock::unlock() {
  LockWaits& waits = Waits();
  // Notified while holding the mutex (mingw's condition variables need it).
  std::lock_guard<std::mutex> lock(waits.mu);
  state_.fetch_and(~(kWriter | kClaimed), std::memory_order_release);
  waits.changed.notify_all();
}

void StatementLock::WaitForWriter() {
  LockWaits& waits = Waits();
  std::unique_lock<std::mutex> lock(waits.mu);
  for (;;) {
    // Step back while the writer holds the lock; leaving may make this thread the last reader
    // that a later writer waits for.
    if (state_.fetch_sub(kReader, std::memory_order_relaxed) == kLastBeforeWriter) {
      waits.changed.notify_all();
    }
    waits.changed.wait(lock,
                       [this] { return (state_.load(std::memory_order_relaxed) & kWriter) == 0; });
    if ((state_.fetch_add(kReader, std::memory_order_acquire) & kWriter) == 0) return;
  }
}

void StatementLock::WakeWriter() {
  LockWaits& waits = Waits();
  std::lock_guard<std::mutex> lock(waits.mu);
  waits.changed.notify_all();
}

ContextPairs& ContextPairs::operator=(const ContextPairs& other) {
  if (this == &other) return *this;
  clear();
  if (other.size_ == 0) return *this;
  if (!other.heap_.empty()) {
    heap_ = other.heap_;
    size_ = other.size_;
    return *this;
  }
  for (const ContextPair& pair : other) {
    new (inlineData() + size_) ContextPair(pair);
    ++size_;  // counted one by one: a copy that throws leaves the others to the destructor
  }
  return *this;
}

void ContextPairs::clear() {
  if (heap_.empty()) {
    std::destroy_n(inlineData(), size_);
  } else {
    heap_.clear();
  }
  size_ = 0;
}

void ContextPairs::Set(std::string_view key, LogValue value) {
  if (ContextPair* pair = Find(key)) {
    pair->slot = SlotFor(key, value);
    pair->value = std::move(value);
    return;
  }
  ContextPair* pairs = data();
  const std::uint8_t slot = SlotFor(key, value);
  if (heap_.empty() && size_ < kInline) {
    new (inlineData() + size_) ContextPair(key, std::move(value), slot);
    ++size_;
    return;
  }
  if (heap_.empty()) {
    std::vector<ContextPair> moved;
    moved.reserve(2 * kInline);
    for (std::size_t i = 0; i < size_; ++i) moved.push_back(std::move(pairs[i]));
    moved.push_back(ContextPair(key, std::move(value), slot));
    std::destroy_n(inlineData(), size_);
    heap_ = std::move(moved);
  } else {
    heap_.push_back(ContextPair(key, std::move(value), slot));
  }
  ++size_;
}

}  // namespace internal

std::shared_ptr<Logger> Logger::New(std::shared_ptr<drain::LogDrain> target, logpb::Level min_level,
                                    logpb::Level force_min_level) {
  auto logger = MakeLogger(Private());
  logger->target_ = std::move(target);
  logger->contextId = contextIdFor(logger->args_);
  logger->minLevel_ = min_level;
  logger->forceMinLevel_ = force_min_level;
  return logger;
}

Logger::LevelTest Logger::Test(logpb::Level level) const {
  return {forceMinLevel_ != 0 && forceMinLevel_ <= level, enabled(level)};
}

void Logger::logText(logpb::Level level, std::string_view text, const Loc& loc) {
  // Its callers (Info and the like) have tested the level, which never changes on a live logger.
  std::shared_lock lock(mu);
  observe(level);
  rawLogText(level, text, Test(level).forced, loc);
}

void Logger::logError(logpb::Level level, const base::Error& err, const Loc& loc) {
  if (err.ok() || !Test(level).enabled) return;
  std::shared_lock lock(mu);
  observe(level);
  rawLog(level, LogValue(err), Test(level).forced, loc);
}

void Logger::logf(logpb::Level level, const FormatString& f, std::vector<LogValue> values) {
  if (!Test(level).enabled) return;
  std::shared_lock lock(mu);
  observe(level);
  LogValue message = values.empty() ? LogValue(f.format) : LogValue(FormatValues(f.format, values));
  rawLog(level, message, Test(level).forced, f.loc);
}

base::Error Logger::WarnFromErr(const base::Error& err, Loc loc) {
  logError(logpb::WARNING, err, loc);
  return err;
}
void Logger::WarnFromError(const base::Error& err, Loc loc) { logError(logpb::WARNING, err, loc); }
void Logger::Error(const base::Error& err, Loc loc) { logError(logpb::ERROR, err, loc); }
base::Error Logger::Err(const base::Error& err, Loc loc) {
  logError(logpb::ERROR, err, loc);
  return err;
}

void Logger::fatalOrPanic(const base::Error& err, const Loc& loc, bool panic) {
  const Exiter exiter = panic ? nullptr : g_exiter.load();
  // Ending for real: from here on the process ends within the exit wait, whatever blocks.
  internal::Deadline deadline = std::chrono::steady_clock::now() + ExitWait();
  if (!panic && exiter == nullptr) deadline = internal::BeginEnding(1);
  std::shared_lock lock(mu);
  observe(logpb::ERROR);
  // As text: the message loses its line feeds and no stack trace is logged.
  rawLogText(logpb::ERROR, err.message(), /*force=*/true, loc);
  if (panic) throw Abort(err);
  // The fatal record was the last one queued; it is delivered before the process ends.
  internal::FinishAsyncDelivery(deadline);
  if (exiter != nullptr) exiter(1);
  internal::EndNow(1);  // the default, or an exiter that returned
}

void Logger::Fatal(const base::Error& err, Loc loc) { fatalOrPanic(err, loc, false); }
void Logger::Panic(const base::Error& err, Loc loc) { fatalOrPanic(err, loc, true); }

void Logger::logCallback(logpb::Level level, const LogCallback& callback) {
  bool enabled;
  {
    std::shared_lock lock(mu);
    enabled = Test(level).enabled;
  }
  if (enabled && callback) {
    std::shared_ptr<Logger> copy = clone();
    callback(copy.get());
  }
}

void Logger::TraceC(const LogCallback& callback) { logCallback(logpb::TRACE, callback); }
void Logger::DebugC(const LogCallback& callback) { logCallback(logpb::DEBUG, callback); }

std::shared_ptr<Logger> Logger::clone() const {
  std::shared_lock lock(mu);
  return cloneLocked();
}

Logger::Logger(Private, const Logger& parent)
    : args_(parent.args_),
      contextId(parent.contextId),
      minLevel_(parent.minLevel_),
      forceMinLevel_(parent.forceMinLevel_),
      counter(parent.counter),
      target_(parent.target_),
      // Nobody else sees the copy yet: a plain load and store, not fenced ones.
      metricsInitialized(parent.metricsInitialized.load(std::memory_order_relaxed)) {}

std::shared_ptr<Logger> Logger::cloneLocked() const { return MakeLogger(Private(), *this); }

std::shared_ptr<Logger> Logger::self() {
  LoggerBlock* block = LoggerBlock::Of(this);
  // The caller is an owner, so the logger is alive and `owners` above 0.
  block->owners.fetch_add(1, std::memory_order_relaxed);
  return std::shared_ptr<Logger>(this, [block](Logger*) { block->Release(false); });
}

void Logger::countStatement(logpb::Level level) const { CountWorker::Get().Count(counter, level); }

timerThing Logger::withTimerStart(std::size_t count) const {
  if (timers_ == nullptr) return timerThing{};
  return startTimer(timers_->withTimer, {withTimerLabel, std::to_string(count)});
}

timerThing Logger::withKeepTimerStart(std::size_t count) const {
  std::shared_lock lock(mu);
  if (timers_ == nullptr) return timerThing{};
  return startTimer(timers_->withKeepTimer, {withTimerLabel, std::to_string(count)});
}

void Logger::storePairs(internal::ContextPairs* args, LogValue* pairs, std::size_t count) {
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    const std::string* key = pairs[i].Get<std::string>();
    if (key == nullptr) {
      throw Abort(base::NewError("interface conversion: interface {} is " + pairs[i].TypeName() +
                                 ", not string"));
    }
    args->Set(*key, std::move(pairs[i + 1]));
  }
}

std::shared_ptr<Logger> Logger::withStore(std::size_t count, StoreFn store, const void* data) {
  std::shared_lock lock(mu);
  // Without metrics (the usual case) no timer is made at all, not even an empty one.
  std::optional<TimerScope> timer;
  if (timers_ != nullptr) [[unlikely]]
    timer.emplace(withTimerStart(count));
  std::shared_ptr<Logger> copy = cloneLocked();
  lock.unlock();
  if (count == 0) return copy;
  const bool added_immutable = store(&copy->args_, data);  // nobody else holds the copy yet
  // The parent's pairs hold no changeable value when its id (in the copy) is not 0: with the
  // added ones known immutable too, no value needs looking at.
  copy->contextId = contextIdFor(copy->args_, added_immutable && copy->contextId != 0);
  return copy;
}

std::shared_ptr<Logger> Logger::withPairs(LogValue* pairs, std::size_t count) {
  struct Values {
    LogValue* pairs;
    std::size_t count;
  } values{pairs, count};
  // The checks come after the copy is made; the copy is dropped when they abort.
  return withStore(
      count,
      [](internal::ContextPairs* args, const void* data) {
        const auto& v = *static_cast<const Values*>(data);
        if (v.count % 2 != 0) {
          throw Abort(
              base::NewError("Not enough arguments in cvlog.With call. Args do not pair up: " +
                             ListText(std::vector<LogValue>(v.pairs, v.pairs + v.count))));
        }
        storePairs(args, v.pairs, v.count);
        return false;
      },
      &values);
}

void Logger::withKeepPairs(LogValue* pairs, std::size_t count) {
  TimerScope timer(withKeepTimerStart(count));
  std::unique_lock lock(mu);
  contextId = 0;  // an abort may leave some of the pairs stored: never cache what it leaves
  storePairs(&args_, pairs, count);
  contextId = contextIdFor(args_);
}

std::shared_ptr<Logger> Logger::WithList(const std::vector<LogValue>& pairs) {
  std::vector<LogValue> copy = pairs;
  return withPairs(copy.data(), copy.size());
}

void Logger::WithKeepList(const std::vector<LogValue>& pairs) {
  std::vector<LogValue> copy = pairs;
  withKeepPairs(copy.data(), copy.size());
}

std::shared_ptr<Logger> Logger::WithDebugList(const std::vector<LogValue>& pairs) {
  // Levels never change on a live logger: no lock needed to test them.
  if (!enabled(logpb::DEBUG)) return self();
  return WithList(pairs);
}

std::shared_ptr<Logger> Logger::SetForceLogLevel(logpb::Level level) {
  std::shared_ptr<Logger> copy = clone();
  copy->forceMinLevel_ = level;
  return copy;
}

void Logger::SetCounter(const std::shared_ptr<metrics::Service>& service) {
  if (metricsInitialized.fetch_add(1) + 1 != 1) return;
  std::unique_lock lock(mu);
  std::shared_ptr<metrics::Provider> provider = service->Provider();
  counter = provider->NewCounterWithLabels("log_statement_count", {labelLogSeverity});
  auto timers = std::make_unique<Timers>();
  timers->withTimer = provider->NewGaugeWithLabels("cvlog_with_time", {withTimerLabel});
  timers->withKeepTimer = provider->NewGaugeWithLabels("cvlog_with_keep_time", {withTimerLabel});
  timers->rawLogTimer = provider->NewGauge("cvlog_raw_log_time");
  timers->targetDrainTimer = provider->NewGauge("cvlog_target_drain_time");
  timers->withContextTimer = provider->NewGauge("cvlog_with_context_time");
  timers_ = std::move(timers);
  target_->AddMetrics(service);
}

std::uint64_t Logger::Flush(std::chrono::steady_clock::time_point deadline) {
  // Not under the lock: waiting must not hold up WithKeep, Append and the like.
  const std::shared_ptr<drain::LogDrain> t = target();
  return drain::FlushIfFlusher(*t, deadline);
}

void Logger::ProtoLog(bool force, const logpb::LogMessage& record) {
  ProtoLog(force, std::make_unique<logpb::LogMessage>(record));
}

void Logger::ProtoLog(bool force, std::unique_ptr<logpb::LogMessage> record) {
  if (record == nullptr) return;
  // Shared from here on as immutable: nobody else has a pointer to it.
  drain::RecordPtr shared(std::move(record));
  std::shared_lock lock(mu);
  target_->Drain(force, std::move(shared)).IgnoreError();
}

void Logger::AppendList(std::vector<std::shared_ptr<drain::LogDrain>> drains) {
  std::unique_lock lock(mu);
  drains.push_back(target_);
  target_ = syncduplicator::New(std::move(drains));
}

void Logger::AppendAsyncList(std::vector<std::shared_ptr<drain::LogDrain>> drains) {
  std::unique_lock lock(mu);
  std::shared_ptr<drain::LogDrain> async = asyncduplicator::NewLogger(std::move(drains));
  target_ = syncduplicator::New({target_, async});
}

bool Logger::areMetricsInitialized() const { return metricsInitialized.load() > 0; }

void Logger::withContextTimerMark(std::int64_t nanos) {
  std::shared_lock lock(mu);
  if (timers_ != nullptr && timers_->withContextTimer != nullptr) {
    timers_->withContextTimer->Set(static_cast<double>(nanos));
  }
}

Logger::Args Logger::args() const {
  std::shared_lock lock(mu);
  Args args;
  for (const internal::ContextPair& pair : args_) args.emplace(pair.key, pair.value);
  return args;
}

std::shared_ptr<drain::LogDrain> Logger::target() const {
  std::shared_lock lock(mu);
  return target_;
}

}  // namespace cvlog
