/*
 * Fetches the list of published version records from the update endpoint, picks the newest and
 * compares it with kReferenceVersion. If an update is found, open_update_url offers the device
 * page in a yes/no dialog. commands() registers the three steps as asynchronous dispatch commands,
 * each fed from app state, the window or call arguments.
 */
#include "quillon_configurator/update.hpp"

#include <fmt/format.h>

#include "quillon/log.hpp"
#include "quillon_configurator/utils.hpp"

namespace quillon_configurator::update {

using version::Version;

std::expected<std::vector<Version>, std::string> fetch_versions(const http::HttpClient& client,
                                                                const UpdateSettings& settings) {
    // With no endpoint configured no request is made at all.
    if (settings.endpoint.empty()) {
        return std::unexpected("error building request: no update-list address in this build");
    }
    // The client key goes along as the "from" query parameter.
    auto response = client.get(settings.endpoint, {{"from", settings.client_key}});
    if (!response) return std::unexpected(std::move(response.error()));
    // The status is not looked at: the body decides.
    auto list = version::read_list_text(response->body);
    if (!list)
        return std::unexpected(fmt::format("error decoding response body: {}", list.error()));
    return list;
}

error::Result<std::vector<Version>> get_latest_version(const http::HttpClient& client,
                                                       const UpdateSettings& settings) {
    auto list = fetch_versions(client, settings);
    // Transport and decode failures alike reach the caller as error::Network carrying the text.
    if (!list) return std::unexpected(error::Network{std::move(list.error())});
    return std::move(*list);
}

bool check_update(const std::vector<Version>& list) {
    // An empty list never reports an update.
    if (list.empty()) return false;
    // The first of the newest records. A scan, not a sort: texts that are not dotted numbers
    // compare equal to everything, which is no order a sort may be given.
    const Version* newest = &list.front();
    for (const Version& candidate : list) {
        if (utils::compare_version(newest->version, candidate.version) < 0) newest = &candidate;
    }
    // An update needs a newest version strictly above the reference, compared number by number;
    // "1.10" beats "1.2", and a text that is no dotted version compares equal and so never
    // triggers.
    if (utils::compare_version(kReferenceVersion, newest->version) >= 0) return false;
    quillon::log::get("quillon_configurator")->warn("最新版本信息：\n{}", version::debug(*newest));
    return true;
}

void open_update_url(const AppHandle& app, const UpdateSettings& settings,
                     const std::string& text) {
    // Without a dialog service nothing is asked and nothing is opened.
    if (!app.dialogs) return;
    app.dialogs->ask_yes_no({std::string(kDialogTitle), text},
                            [links = app.links, page = settings.device_page](bool yes) {
                                // A page that cannot be opened is not reported.
                                if (yes && links && !page.empty()) (void)links->open(page);
                            });
}

std::vector<dispatch::Command> commands() {
    using namespace dispatch;
    return {
        command("get_latest_version", Run::Async, &get_latest_version,
                state<http::HttpClient>("client"), state<UpdateSettings>("settings")),
        command(
            "check_update", Run::Async,
            [](const Window&, const std::vector<Version>& list) { return check_update(list); },
            window(), arg<std::vector<Version>>("version")),
        command(
            "open_update_url", Run::Async,
            [](const AppHandle& handle, const UpdateSettings& settings, const Version&,
               const std::string& text) { open_update_url(handle, settings, text); },
            app("app"), state<UpdateSettings>("settings"), arg<Version>("version"),
            arg<std::string>("str")),
    };
}

}  // namespace quillon_configurator::update
