// The Qt poster: tasks posted from any thread run on the GUI thread, in
// order, and are dropped once the poster is gone.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "gui/qt_gui_poster.h"

namespace druvin::gui {
namespace {

bool processUntil(const std::function<bool()> &done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

TEST(QtGuiPoster, RunsTasksFromAnyThreadOnTheGuiThreadInOrder)
{
    QtGuiPoster poster;
    const auto gui = std::this_thread::get_id();
    std::vector<int> ran;
    std::atomic<int> offGui{0};
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i)
            poster.post([&, i] {
                if (std::this_thread::get_id() != gui)
                    ++offGui;
                ran.push_back(i);
            });
    });
    worker.join();
    ASSERT_TRUE(processUntil([&] { return ran.size() == 200; }));
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(ran[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(offGui, 0);
}

TEST(QtGuiPoster, DropsWhatIsStillQueuedWhenDestroyed)
{
    bool ran = false;
    {
        QtGuiPoster poster;
        poster.post([&] { ran = true; });
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace druvin::gui

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
