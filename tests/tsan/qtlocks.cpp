// Linked into every ThreadSanitizer test executable. Qt is not built with ThreadSanitizer and
// its QMutex and QSemaphore sleep on futexes, so the sanitizer would not see the order they
// establish between threads and would report every access they guard as a race. These
// definitions take the place of Qt's for all calls from the executable and from our
// libraries linked into it: each forwards to Qt's own function (the next definition of the
// same symbol, libQt5Core) and tells the sanitizer about the acquire or release it performs.
// Calls made inside Qt itself are not routed through here.
//
// QThread::wait is annotated for the same reason: Qt's threads are detached, and a wait that
// finds its thread already ended returns through Qt's internal mutex only. Each QThread that
// our code starts releases itself from its finished signal, which the ending thread emits
// before any wait can return; a successful wait acquires it.
#include <QDeadlineTimer>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QVariant>

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Qt's definition of the symbol name (its Itanium mangled form); aborts if it is missing, so a
// run never continues with an unannotated or absent lock.
template <typename Function>
Function real(const char* symbol)
{
    void* address = dlsym(RTLD_NEXT, symbol);
    if (!address) {
        std::fprintf(stderr, "qtlocks: %s not found\n", symbol);
        std::abort();
    }
    return reinterpret_cast<Function>(address);
}

using MutexLock = void (*)(QMutex*);
using MutexTryLock = bool (*)(QMutex*, int);
using MutexUnlock = void (*)(QMutex*);
using SemaphoreAcquire = void (*)(QSemaphore*, int);
using SemaphoreTryAcquire = bool (*)(QSemaphore*, int);
using SemaphoreTryAcquireTimed = bool (*)(QSemaphore*, int, int);
using SemaphoreRelease = void (*)(QSemaphore*, int);
using ThreadStart = void (*)(QThread*, QThread::Priority);
using ThreadWaitDeadline = bool (*)(QThread*, QDeadlineTimer);
using ThreadWaitTime = bool (*)(QThread*, unsigned long);

// Dynamic property that marks a thread object whose end is already annotated.
const char* const finishAnnotated = "velmorTsanFinishAnnotated";

} // namespace

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const MutexLock qtLock = real<MutexLock>("_ZN6QMutex4lockEv");
    qtLock(this);
    __tsan_acquire(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const MutexTryLock qtTryLock = real<MutexTryLock>("_ZN6QMutex7tryLockEi");
    const bool locked = qtTryLock(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const MutexUnlock qtUnlock = real<MutexUnlock>("_ZN6QMutex6unlockEv");
    __tsan_release(this);
    qtUnlock(this);
}

void QSemaphore::acquire(int n)
{
    static const SemaphoreAcquire qtAcquire = real<SemaphoreAcquire>("_ZN10QSemaphore7acquireEi");
    qtAcquire(this, n);
    __tsan_acquire(this);
}

bool QSemaphore::tryAcquire(int n)
{
    static const SemaphoreTryAcquire qtTryAcquire =
        real<SemaphoreTryAcquire>("_ZN10QSemaphore10tryAcquireEi");
    const bool acquired = qtTryAcquire(this, n);
    if (acquired)
        __tsan_acquire(this);
    return acquired;
}

bool QSemaphore::tryAcquire(int n, int timeout)
{
    static const SemaphoreTryAcquireTimed qtTryAcquire =
        real<SemaphoreTryAcquireTimed>("_ZN10QSemaphore10tryAcquireEii");
    const bool acquired = qtTryAcquire(this, n, timeout);
    if (acquired)
        __tsan_acquire(this);
    return acquired;
}

void QSemaphore::release(int n)
{
    static const SemaphoreRelease qtRelease = real<SemaphoreRelease>("_ZN10QSemaphore7releaseEi");
    __tsan_release(this);
    qtRelease(this, n);
}

void QThread::start(Priority priority)
{
    static const ThreadStart qtStart = real<ThreadStart>("_ZN7QThread5startENS_8PriorityE");
    if (!property(finishAnnotated).toBool()) {
        setProperty(finishAnnotated, true);
        connect(this, &QThread::finished, this, [this] { __tsan_release(this); },
                Qt::DirectConnection);
    }
    qtStart(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    static const ThreadWaitDeadline qtWait = real<ThreadWaitDeadline>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = qtWait(this, deadline);
    if (ended)
        __tsan_acquire(this);
    return ended;
}

bool QThread::wait(unsigned long time)
{
    static const ThreadWaitTime qtWait = real<ThreadWaitTime>("_ZN7QThread4waitEm");
    const bool ended = qtWait(this, time);
    if (ended)
        __tsan_acquire(this);
    return ended;
}
