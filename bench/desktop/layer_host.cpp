// The start-up benchmark's subject: the same page served by our desktop layer. Prints "loaded" on
// DOMContentLoaded and "rtt P50 P99" (microseconds) after the page's no-op round trips.

#include "intervals.hpp"

#include <desktop/app.hpp>

#include <cstdio>

namespace bench_pages {
desktop::AssetTable pages();
}

int main() {
    desktop::Config config;
    config.product_name = "LayerHost";
    config.version = "0.0.0";
    config.identifier = "desktop.bench";
    config.assets = bench_pages::pages();
    desktop::WindowConfig main;
    main.label = "main";
    main.title = "Start-up benchmark";
    config.windows.push_back(main);
    desktop::App app(std::move(config));
    RoundTrips trips;
    app.on_command([&trips](desktop::Call call, desktop::Reply reply) {
        if (call.name == "noop") {
            trips.call_arrived();
        } else if (call.name == "loaded") {
            std::printf("loaded\n");
            std::fflush(stdout);
        } else if (call.name == "done") {
            trips.report();
        }
        reply.resolve(nullptr);
    });
    return app.run();
}
