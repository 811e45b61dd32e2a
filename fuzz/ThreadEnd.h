#pragma once
// Lets the fuzzing thread wait until a line thread has ended completely, so that no input's
// thread overlaps the next one's and nothing it allocated is still held when the fuzzer looks
// for leaks. A thread-specific value's destructor runs after the thread's C++ thread-local
// objects are gone and their memory freed, so that is where the end is signalled.
#include <condition_variable>
#include <mutex>
#include <pthread.h>

namespace fuzzing {

class ThreadEnd {
public:
    ThreadEnd();

    // The fuzzing thread, before it starts the line.
    void Expect();
    // On the line thread: its end will be signalled.
    void ArmOnThisThread();
    // The fuzzing thread: returns once the armed thread has ended.
    void Wait();

private:
    static void Ended(void* watch);
    void Signal();

    pthread_key_t key_;
    std::mutex mutex_;
    std::condition_variable endedChanged_;
    bool ended_ = true;
};

}  // namespace fuzzing
