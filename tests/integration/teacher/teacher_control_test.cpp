// The development teacher's command line and control lines.

#include <gtest/gtest.h>

#include "tools/teacher/control_line.hpp"
#include "tools/teacher/teacher_options.hpp"

namespace sonorvale {
namespace {

// A successful parse holds one action type per verb. std::get throws if the verb gave another
// type, so each get also checks which action was chosen.
TEST(TeacherControlLine, ReadsEachVerbWithItsWords) {
    auto command =
        ControlLine::parse("command open_url seq=7 tampered payload=https://a.example/ x");
    ASSERT_TRUE(command) << command.error();
    const auto& sent = std::get<CommandAction>(*command);
    EXPECT_EQ(sent.name, "open_url");
    EXPECT_EQ(sent.seq, 7);
    EXPECT_EQ(sent.signing, CommandSigning::tampered);
    EXPECT_EQ(sent.payload, "https://a.example/ x");  // the rest of the line, spaces and all
    // An option left out stays empty instead of becoming an empty text.
    EXPECT_FALSE(sent.mode);

    auto push =
        ControlLine::parse("push /tmp/a.pdf mode=reference_image fault=second-offer unsigned");
    ASSERT_TRUE(push) << push.error();
    const auto& file = std::get<FilePushAction>(*push);
    EXPECT_EQ(file.path, "/tmp/a.pdf");
    EXPECT_EQ(file.mode, "reference_image");
    EXPECT_EQ(file.fault, FileFault::secondOffer);
    // `unsigned` and `tampered` set the same field, for file pushes as for commands, which is why
    // a line with both is refused in the next test.
    EXPECT_EQ(file.signing, CommandSigning::none);

    auto update = ControlLine::parse("update /tmp/u.zip version=2.9.0 upper-digest no-v2");
    ASSERT_TRUE(update) << update.error();
    const auto& package = std::get<UpdatePushAction>(*update);
    EXPECT_EQ(package.version, "2.9.0");
    // Bare words such as `upper-digest` switch a flag on, and a flag not named stays false.
    EXPECT_TRUE(package.uppercaseDigest);
    EXPECT_TRUE(package.withoutSignatureV2);
    EXPECT_FALSE(package.badReleaseSignature);

    auto stream = ControlLine::parse("stream frames=90 fps=60 mode=window filler");
    ASSERT_TRUE(stream) << stream.error();
    const auto& video = std::get<StreamAction>(*stream);
    EXPECT_EQ(video.frames, 90);
    EXPECT_EQ(video.fps, 60);
    EXPECT_EQ(video.displayMode, "window");
    EXPECT_TRUE(video.filler);
    EXPECT_FALSE(video.loop);
    EXPECT_FALSE(video.file);

    auto pair = ControlLine::parse("pair code=000123 expires=30");
    ASSERT_TRUE(pair) << pair.error();
    // The code is kept as text; read as a number, 000123 would shrink to 123 and no longer match.
    EXPECT_EQ(std::get<PairAction>(*pair).code, "000123");
    EXPECT_EQ(std::get<PairAction>(*pair).expiresInSeconds, 30);

    // Blanks around the verb and a trailing carriage return are dropped, so lines ending in CR LF
    // work too.
    EXPECT_TRUE(std::holds_alternative<StopAction>(*ControlLine::parse("  stop \r")));
    EXPECT_TRUE(std::holds_alternative<DropAction>(*ControlLine::parse("drop")));
}

TEST(TeacherControlLine, RefusesWhatItCannotRead) {
    // Covers empty and unknown verbs, extra or missing words, numbers that are not numeric or are
    // zero, contradictory signing, and options that are unknown or belong to another verb, such as
    // a payload for `list`.
    for (const char* line : {"", "dance", "stop now", "command", "command remind seq=x",
                             "command remind unsigned tampered", "push", "push a b",
                             "push a fault=gentle", "update /tmp/u.zip", "stream fps=0",
                             "stream frames=0", "start colour=red", "list payload=x", "drop all"}) {
        EXPECT_FALSE(ControlLine::parse(line)) << line;
    }
}

TEST(TeacherOptions, ReadsTheCommandLine) {
    // Both forms of giving a value, `--name=value` and `--name value`, are mixed here, and
    // `--misbehave` is repeated to show that its values add up.
    auto parsed = TeacherOptions::parse(
        {"--port=0", "--bind", "0.0.0.0", "--shared-key=room-key-123", "--identity-dir=/tmp/id",
         "--key-file", "/tmp/keys/teacher.der", "--misbehave=silent", "--misbehave=version-2",
         "--discovery=127.0.0.1:5000", "--discovery-interval=5", "--on-connect=stream loop"});
    ASSERT_TRUE(parsed) << parsed.error();
    const auto& settings = parsed->settings;
    EXPECT_EQ(settings.port, 0);
    EXPECT_EQ(settings.bindAddress, "0.0.0.0");
    EXPECT_EQ(settings.sharedKey, "room-key-123");
    EXPECT_EQ(settings.identityDirectory, "/tmp/id");
    EXPECT_EQ(settings.keyFile, "/tmp/keys/teacher.der");
    // Not given on the command line: it follows the folder of the key file, /tmp/keys, and not the
    // identity directory, /tmp/id.
    EXPECT_EQ(settings.releaseKeyFile, "/tmp/keys/release-key.der");
    EXPECT_EQ(settings.misbehaviours,
              (std::set<Misbehaviour>{Misbehaviour::silent, Misbehaviour::version2}));
    ASSERT_TRUE(settings.discovery);
    EXPECT_EQ(settings.discovery->host, "127.0.0.1");
    EXPECT_EQ(settings.discovery->port, 5000);
    EXPECT_EQ(settings.discovery->interval, std::chrono::seconds(5));
    // The value is a whole control line, so its space must survive as part of one entry.
    EXPECT_EQ(settings.onConnect, std::vector<std::string>{"stream loop"});
    EXPECT_FALSE(parsed->help);

    auto defaults =
        TeacherOptions::parse({"--discovery=255.255.255.255", "--discovery-interval=0.25"});
    ASSERT_TRUE(defaults) << defaults.error();
    // The interval may be a fraction of a second: 0.25 becomes 250 milliseconds.
    EXPECT_EQ(defaults->settings.discovery->interval, std::chrono::milliseconds(250));
    EXPECT_EQ(defaults->settings.port, 47891);
    EXPECT_EQ(defaults->settings.bindAddress, "127.0.0.1");
    // The address was given without a port, so discovery falls back to its own default, one above
    // the teacher's default port.
    EXPECT_EQ(defaults->settings.discovery->port, 47892);
    EXPECT_EQ(defaults->settings.sharedKey, "ResetNow-Sonorvale-2031");
    EXPECT_TRUE(TeacherOptions::parse({"--help"})->help);
}

TEST(TeacherOptions, BroadcastDiscoveryTakesNoAddress) {
    auto parsed = TeacherOptions::parse({"--discover-broadcast", "--discovery-interval=3"});
    ASSERT_TRUE(parsed) << parsed.error();
    ASSERT_TRUE(parsed->settings.discovery);
    // No host is what tells broadcasting apart from discovery aimed at one address.
    EXPECT_FALSE(parsed->settings.discovery->host);
    EXPECT_EQ(parsed->settings.discovery->port, 47892);
    EXPECT_EQ(parsed->settings.discovery->interval, std::chrono::seconds(3));
    // A flag: the next argument stays an option of its own.
    auto flag = TeacherOptions::parse({"--discover-broadcast", "--port=0"});
    ASSERT_TRUE(flag) << flag.error();
    EXPECT_EQ(flag->settings.port, 0);
}

TEST(TeacherOptions, RefusesBadOptions) {
    // The first element spells out its type so that the compiler can deduce the list's type. The
    // cases include a port above 65535, a missing value, discovery without a host or with port 0,
    // both kinds of discovery together, and an interval of 0.05, below the accepted 0.25.
    // `--on-connect=dance` fails already here, because control lines are checked while the options
    // are parsed.
    for (std::vector<std::string> arguments : {std::vector<std::string>{"--port=70000"},
                                               {"--port=x"},
                                               {"--port"},
                                               {"--colour=red"},
                                               {"stray"},
                                               {"--misbehave=rude"},
                                               {"--discovery=:5"},
                                               {"--discovery=h:0"},
                                               {"--discover-broadcast=yes"},
                                               {"--discover-broadcast", "--discovery=h"},
                                               {"--discovery-interval=0.05"},
                                               {"--discovery-interval=-1"},
                                               {"--discovery-interval=soon"},
                                               {"--shared-key="},
                                               {"--on-connect=dance"},
                                               {"--config=/nonexistent/config.json"}}) {
        // Only the first argument is printed, which is enough to tell the cases apart, and no case
        // is empty, so front() is valid.
        EXPECT_FALSE(TeacherOptions::parse(arguments)) << arguments.front();
    }
}

}  // namespace
}  // namespace sonorvale
