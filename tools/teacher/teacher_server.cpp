/*
 * Turns teacher actions into work for the hub and manages the life of both. An action is first
 * prepared, which covers the slow or failing part such as reading files, building a manifest or
 * choosing a pairing code, and is then posted to the hub's queue as a finished value. Actions from
 * a caller are prepared in the caller's thread, while the lines run when a student connects are
 * prepared on a second queue. Both paths read the same immutable context.
 */
#include "tools/teacher/teacher_server.hpp"

#include <future>

#include "core/protocol/teacher_pairing.hpp"
#include "core/support/files.hpp"
#include "core/support/overloaded.hpp"
#include "core/update/update_manifest.hpp"
#include "tools/teacher/control_line.hpp"
#include "tools/teacher/release_manifest.hpp"
#include "tools/teacher/test_clip.hpp"

namespace sonorvale {

namespace {

using Failure = std::unexpected<std::string>;

// Reads the whole video into memory and splits it into access units up front, so the hub gets a
// stream it can send without touching the disk.
std::expected<PreparedAction, std::string> prepareStream(const TeacherSettings& settings,
                                                         const StreamAction& action) {
    auto prepared = std::make_shared<PreparedStream>();
    prepared->action = action;
    std::filesystem::path file;
    if (action.file) {
        file = *action.file;
    } else {
        auto clip = TestClip::ensure(settings.workDirectory, settings.ffmpeg);
        if (!clip) return Failure("stream: " + clip.error().message);
        file = *clip;
        // The dimensions are known here just for the test clip. For a file named by the action,
        // width and height keep the defaults of PreparedStream.
        prepared->width = TestClip::width;
        prepared->height = TestClip::height;
    }
    auto bytes = Files::readAll(file);
    if (!bytes) return Failure("stream: " + bytes.error());
    prepared->units = AccessUnits::split(asBytes(*bytes));
    // A file can be read without trouble and still hold no usable video, so an empty result
    // becomes an error here instead of reaching the hub.
    if (prepared->units.empty())
        return Failure("stream: no H.264 access units in " + file.string());
    return std::shared_ptr<const PreparedStream>(std::move(prepared));
}

}  // namespace

// Identity and keys are loaded before the port opens, so no student can connect to a server that
// lacks one of them. The settings are moved into the context after the last path has been read
// from them.
Expected<std::unique_ptr<TeacherServer>> TeacherServer::start(TeacherSettings settings,
                                                              TeacherLineSink say) {
    if (settings.keyFile.empty()) return userError("no teacher key file given");
    if (settings.releaseKeyFile.empty()) {
        // A teacher key at keys/teacher.der gives keys/release-key.der, so both keys share a
        // directory by default.
        settings.releaseKeyFile = settings.keyFile.parent_path() / "release-key.der";
    }
    auto identity = TransportTls::loadOrCreateIdentity(settings.identityDirectory);
    if (!identity) return std::unexpected(identity.error());
    auto transport = TransportTls::serverParameters(identity->identity);
    if (!transport) return std::unexpected(transport.error());
    auto teacherKey = TeacherKey::loadOrCreate(settings.keyFile);
    if (!teacherKey) return std::unexpected(teacherKey.error());
    auto releaseKey = TeacherKey::loadOrCreate(settings.releaseKeyFile);
    if (!releaseKey) return std::unexpected(releaseKey.error());

    auto context = std::make_shared<const TeacherContext>(TeacherContext{
        .settings = std::move(settings),
        .teacherKey = std::move(*teacherKey),
        .releaseKey = std::move(*releaseKey),
        .certSha256 = identity->certSha256,
        .transport = std::move(*transport),
        .say = std::move(say),
    });
    std::unique_ptr<TeacherServer> server(new TeacherServer(context));
    // Starts as an error so that it cannot pass for a port before the hub has answered. The listen
    // call runs on the hub's queue, and sync holds this thread until the captured variable has
    // been written.
    Expected<std::uint16_t> listening = userError("not started");
    server->queue_->sync([&] { listening = server->hub_->listen(); });
    if (!listening) return std::unexpected(listening.error());
    server->port_ = *listening;
    return server;
}

// Members are initialised in the order the class declares them, and the hub needs context_ and
// queue_ to exist first. Its callback keeps a bare this, so the hub must not outlive the server's
// use of it.
TeacherServer::TeacherServer(std::shared_ptr<const TeacherContext> context)
    : context_(std::move(context)),
      prepareQueue_(std::make_unique<SerialQueue>("sonorvale.teacher.prepare")),
      queue_(std::make_unique<SerialQueue>("sonorvale.teacher")),
      hub_(std::make_shared<TeacherHub>(queue_->context(), context_)) {
    hub_->setOnWelcomed([this](int sessionId) { runOnConnect(sessionId); });
}

// The order matters. Tasks on the prepare queue use this, queue_ and hub_, so that queue goes
// while the others still exist. The hub is released on its own queue, where sessions() reads hub_,
// and that queue goes last.
TeacherServer::~TeacherServer() {
    shutdown();
    prepareQueue_.reset();
    queue_->sync([&] { hub_.reset(); });
    queue_.reset();
}

void TeacherServer::shutdown() {
    // The exchange lets one caller through. A later one, such as the destructor after an explicit
    // shutdown, returns at once without waiting.
    if (stopped_.exchange(true)) return;
    // Shared with the hub, which may report after this wait has given up.
    auto closed = std::make_shared<std::promise<void>>();
    auto done = closed->get_future();
    queue_->post([hub = hub_, closed] { hub->shutdown([closed] { closed->set_value(); }); });
    // The links give up waiting for the students after their own grace time.
    done.wait_for(std::chrono::seconds(3));
}

// Runs in the caller's thread or on the prepare queue, so it reads the shared context and leaves
// hub_ alone. Actions that need nothing read or created pass through unchanged.
std::expected<PreparedAction, std::string> TeacherServer::prepare(
    const TeacherAction& action) const {
    const TeacherSettings& settings = context_->settings;
    return std::visit(
        Overloaded{
            [](const StartAction& start) -> std::expected<PreparedAction, std::string> {
                return start;
            },
            [](const StopAction& stop) -> std::expected<PreparedAction, std::string> {
                return stop;
            },
            [](const CommandAction& command) -> std::expected<PreparedAction, std::string> {
                return command;
            },
            [](const ReplayAction& replay) -> std::expected<PreparedAction, std::string> {
                return replay;
            },
            [](const ListAction& list) -> std::expected<PreparedAction, std::string> {
                return list;
            },
            [](const DropAction& drop) -> std::expected<PreparedAction, std::string> {
                return drop;
            },
            [&](const PairAction& pair) -> std::expected<PreparedAction, std::string> {
                PairAction chosen = pair;
                // Missing values are filled in before the hub sees the action, so the students it
                // reaches share one code and one pair id. The report shows the values in use,
                // whether given or created.
                if (!chosen.code) chosen.code = TeacherPairing::createCode();
                if (!chosen.pairId) chosen.pairId = TeacherPairing::createPairId();
                context_->say("pair-code: " + *chosen.code + " pair-id: " + *chosen.pairId);
                return chosen;
            },
            [](const FilePushAction& push) -> std::expected<PreparedAction, std::string> {
                auto plan = FilePushPlan::make(push);
                if (!plan) return Failure("push: " + plan.error().message);
                return std::make_shared<const FilePushPlan>(std::move(*plan));
            },
            [&](const UpdatePushAction& update) -> std::expected<PreparedAction, std::string> {
                // An update is a file push in another mode. The plan comes first because a
                // manifest built below needs its digest and size.
                auto plan = FilePushPlan::make(FilePushAction{
                    .path = update.path, .mode = "update_delta", .signing = update.signing});
                if (!plan) return Failure("update: " + plan.error().message);
                std::string manifestJson;
                // A manifest given by the action is used as it stands, and the action's version,
                // digest and release signature options then have no effect.
                if (update.manifest) {
                    auto published = Files::readAll(*update.manifest);
                    if (!published) return Failure("update: " + published.error());
                    manifestJson = std::move(*published);
                } else {
                    manifestJson =
                        ReleaseManifest::build(context_->releaseKey,
                                               ReleaseManifest::Package{
                                                   .version = update.version,
                                                   .sha256 = plan->sha256,
                                                   .size = plan->size,
                                                   .uppercaseDigest = update.uppercaseDigest,
                                                   .withoutSignatureV2 = update.withoutSignatureV2,
                                                   .badSignature = update.badReleaseSignature})
                            .toJson()
                            .dump();
                }
                // The manifest travels inside the offer, so the other kinds of step are left as
                // they are.
                for (auto& step : plan->steps) {
                    if (auto* offer = std::get_if<FilePushPlan::Offer>(&step)) {
                        offer->offer.ManifestJson = manifestJson;
                    }
                }
                return std::make_shared<const FilePushPlan>(std::move(*plan));
            },
            [&](const StreamAction& stream) -> std::expected<PreparedAction, std::string> {
                return prepareStream(settings, stream);
            },
            [](const QuitAction&) -> std::expected<PreparedAction, std::string> {
                return Failure("quit ends the program, not the server");
            },
        },
        action);
}

// Success means that the action was prepared and queued, not that a student has received it.
std::expected<void, std::string> TeacherServer::perform(const TeacherAction& action) {
    if (stopped_) return Failure("the teacher has shut down");
    auto prepared = prepare(action);
    if (!prepared) return Failure(prepared.error());
    // With a weak pointer, an action still waiting when the hub is released is dropped instead of
    // keeping the hub alive.
    queue_->post([weak = std::weak_ptr(hub_), prepared = std::move(*prepared)] {
        if (auto hub = weak.lock()) hub->apply(prepared);
    });
    return {};
}

std::expected<void, std::string> TeacherServer::performLine(std::string_view line) {
    auto action = ControlLine::parse(line);
    if (!action) return Failure(action.error());
    return perform(*action);
}

std::vector<SessionSnapshot> TeacherServer::sessions() const {
    std::vector<SessionSnapshot> all;
    // Taking the snapshots on the hub's queue keeps them from racing with session changes. After
    // the hub is released the list stays empty.
    queue_->sync([&] {
        if (hub_) all = hub_->snapshots();
    });
    return all;
}

// Queues one task per line on a serial queue, which keeps the lines in their configured order. The
// session id passed to the hub ties the result to the student just welcomed, whereas perform gives
// none.
void TeacherServer::runOnConnect(int sessionId) {
    for (const auto& line : context_->settings.onConnect) {
        prepareQueue_->post([this, line, sessionId] {
            auto action = ControlLine::parse(line);
            if (!action) return;
            auto prepared = prepare(*action);
            if (!prepared) {
                context_->say("error: --on-connect " + line + ": " + prepared.error());
                return;
            }
            queue_->post([weak = std::weak_ptr(hub_), prepared = std::move(*prepared), sessionId] {
                if (auto hub = weak.lock()) hub->apply(prepared, sessionId);
            });
        });
    }
}

}  // namespace sonorvale
