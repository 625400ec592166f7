#pragma once
// A GLib main context served by a thread of its own: D-Bus objects registered while the context
// is the thread default (`Push`) are served on that thread, never on the GUI thread.

#include <glib.h>

#include <thread>

namespace quillon_configurator {

class ContextThread {
  public:
    ContextThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {}
    ~ContextThread() {
        stop();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    ContextThread(const ContextThread&) = delete;
    ContextThread& operator=(const ContextThread&) = delete;

    GMainContext* context() const { return context_; }

    /// Makes the context the calling thread's default while it lives.
    class Push {
      public:
        explicit Push(const ContextThread& t) : context_(t.context_) {
            g_main_context_push_thread_default(context_);
        }
        ~Push() { g_main_context_pop_thread_default(context_); }
        Push(const Push&) = delete;
        Push& operator=(const Push&) = delete;

      private:
        GMainContext* context_;
    };

    /// Starts serving the context.
    void start() {
        thread_ = std::thread([this] {
            Push push(*this);
            g_main_loop_run(loop_);
        });
    }

    /// Stops serving it; what is queued then stays unserved.
    void stop() {
        if (!thread_.joinable()) return;
        // Quit from inside the loop, so that a quit never comes before the loop runs.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return gboolean(G_SOURCE_REMOVE);
            },
            loop_, nullptr);
        g_source_attach(quit, context_);
        g_source_unref(quit);
        thread_.join();
    }

  private:
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
};

}  // namespace quillon_configurator
