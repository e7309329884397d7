// A program that is ended by the termination signals as the metronome is: the watch made first,
// then threads beside the event loop, as Qt, the sound server's client and the sound thread make
// them, some busy and some waiting, and one that unblocks the signals as a library might. It
// prints "ready" once its event loop is about to run, and at the end how many requests to close
// reached the event loop; it exits 0 when that was exactly one.

#include "app/terminationsignals.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include <pthread.h>

namespace {

constexpr int kBusyThreads = 2;
constexpr int kWaitingThreads = 2;

void unblockTerminationSignals()
{
    const sigset_t set = TerminationSignals::signalSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    TerminationSignals watch;
    QCoreApplication application(argc, argv);

    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kBusyThreads; ++i) {
        threads.emplace_back([&done] {
            while (!done.load(std::memory_order_relaxed)) {
            }
        });
    }
    for (int i = 0; i < kWaitingThreads; ++i) {
        threads.emplace_back([&done] {
            while (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    threads.emplace_back([&done] {
        unblockTerminationSignals();
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });

    int requests = 0;
    QObject::connect(&watch, &TerminationSignals::received, &application, [&requests] {
        ++requests;
        QCoreApplication::quit();
    });
    watch.forwardToEventLoop();
    std::puts("ready");
    std::fflush(stdout);
    QCoreApplication::exec();

    done = true;
    for (std::thread &thread : threads)
        thread.join();
    std::printf("requests %d\n", requests);
    return requests == 1 ? 0 : 1;
}
