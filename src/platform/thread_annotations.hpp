#pragma once
// Lock annotations for clang's thread-safety analysis (-Wthread-safety, the `make thread-safety` build):
// a member marked GUARDED_BY(m) may only be touched while `m` is held, and the compiler says where it is
// not. With other compilers the annotations expand to nothing. They sit with the interfaces, depend on
// nothing but the standard library, and serve every layer: the core, the platform and the shell.
//
// std::mutex and std::lock_guard carry no annotations in libstdc++, so the locks the analysis follows are
// these thin wrappers. Mutex also works with std::lock_guard and std::unique_lock where the analysis is
// not needed (tests). To wait on a Mutex, hold it with a MutexLock and wait on a
// std::condition_variable_any with the Mutex itself, in a loop around the guarded condition (a predicate
// lambda would be analysed as a function that holds no lock).

#include <mutex>

#if defined(__clang__)
#define BRINDLE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define BRINDLE_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(name) BRINDLE_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY BRINDLE_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(lock) BRINDLE_THREAD_ANNOTATION(guarded_by(lock))
#define PT_GUARDED_BY(lock) BRINDLE_THREAD_ANNOTATION(pt_guarded_by(lock))
#define ACQUIRE(...) BRINDLE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) BRINDLE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define REQUIRES(...) BRINDLE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) BRINDLE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) BRINDLE_THREAD_ANNOTATION(assert_capability(x))

namespace brindle {

class CAPABILITY("mutex") Mutex {
  public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

  private:
    std::mutex mutex_;
};

// Holds a Mutex for its scope.
class SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

  private:
    Mutex& mutex_;
};

} // namespace brindle
