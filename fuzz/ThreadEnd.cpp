/*
 * Implements a handshake used once per run: Expect clears the flag, the armed thread's key
 * destructor sets it under the mutex, and Wait sleeps until then.
 */
#include "ThreadEnd.h"

namespace fuzzing {

ThreadEnd::ThreadEnd()
{
    pthread_key_create(&key_, &ThreadEnd::Ended);
}

void ThreadEnd::Expect()
{
    std::lock_guard<std::mutex> guard(mutex_);
    ended_ = false;
}

void ThreadEnd::ArmOnThisThread()
{
    // The value must be non-null, because pthreads runs no destructor for a null one.
    pthread_setspecific(key_, this);
}

void ThreadEnd::Wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    endedChanged_.wait(lock, [this] { return ended_; });
}

void ThreadEnd::Ended(void* watch)
{
    static_cast<ThreadEnd*>(watch)->Signal();
}

void ThreadEnd::Signal()
{
    std::lock_guard<std::mutex> guard(mutex_);
    ended_ = true;
    endedChanged_.notify_all();
}

}  // namespace fuzzing
