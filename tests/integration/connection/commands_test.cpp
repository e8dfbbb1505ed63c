// Teacher commands through StudentConnection: which signed or unsigned command takes effect,
// which is refused with which text, and how sequence numbers are kept.

#include <gtest/gtest.h>

#include "core/config/url_validator.hpp"
#include "tests/integration/connection/support/session_fixture.hpp"

namespace sonorvale {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedTeacher;
using testing::SessionFixture;

// Who the teacher is to the student.
enum class Standing {
    adminKey,        // administrator-configured key, power commands allowed
    adminNoPower,    // administrator-configured key, power commands forbidden
    pairedKey,       // verified through a paired key (not administrator-locked)
    pairingCapable,  // accepted unverified under pairing
};

// What happens to the command after the teacher has signed it. The two altered kinds keep the old
// signature over changed content, so they must be handled like a command with no signature at all.
enum class Signing { signedByTeacher, unsignedEmpty, modeAltered, payloadAltered };

// One row of the table: the command sent, how its signature is spoiled, and the whole outcome. In
// the rows, {} for mode or payload means the field is absent, not an empty string.
struct CommandCase {
    const char* name;
    Standing standing;
    std::string command;
    std::optional<std::string> mode;
    std::optional<std::string> payload;
    Signing signing;
    // An empty list means the command is dropped silently, as for an unsigned display, remind or
    // clear_hand; unsigned power and URL commands leave a note instead.
    std::vector<std::string> events;  // after "connected", as `describe` renders them
};

// gtest finds this by argument lookup and prints a failing row by its name rather than as raw
// bytes.
void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << c.name;
}

// The host is a subdomain of the allowed lessons.example.edu, so the row using it also checks that
// subdomains pass.
const std::string allowedUrl = "https://www.lessons.example.edu/today";
const std::string refusedUrl = "https://elsewhere.example.com/";

// Takes the reason from the validator itself, so the row follows its wording. The URL must be one
// the validator refuses, since error() is read unconditionally, and the domain list must match the
// one CommandTable configures.
std::string refusalOf(const std::string& url) {
    return "note: 已拒绝推送网址：" +
           UrlValidator::validate(url, {"lessons.example.edu"}).error().message;
}

// Expected even for an unsigned restart when power commands are forbidden: the permission is
// judged before the signature.
const std::string noPower = "note: 本机已禁止远程关机/重启。";
const std::string unsignedPower = "note: 收到未经教师公钥签名的关机命令，已拒绝。";
// Lack of trust decides here, not the signature: the row expecting this text sends a correctly
// signed command.
const std::string urlNeedsTrust =
    "trustRequired: 收到推送网页，但尚未信任此教师机。请老师点“发起配对”后输入验证码。";
const std::string unsignedUrl = "note: 收到未经教师公钥签名的网址推送，已拒绝。";
const std::string remindNeedsTrust =
    "trustRequired: 收到课堂提醒，但尚未信任此教师机。请老师点“发起配对”后输入验证码。";

std::vector<CommandCase> commandCases() {
    using enum Standing;
    using enum Signing;
    // Rows differ from a neighbour in one respect where possible, so a failure points at one rule.
    // Text is normalised before it is reported: "WiNdOw" becomes window, a missing mode becomes
    // fullscreen, and a reminder loses its outer blanks and zero-width spaces and is cut from 100
    // characters to 80.
    return {
        {"display_window_any_case",
         adminKey,
         "display",
         "WiNdOw",
         {},
         signedByTeacher,
         {"displayMode: window"}},
        {"display_without_mode",
         adminKey,
         "display",
         {},
         {},
         signedByTeacher,
         {"displayMode: fullscreen"}},
        {"display_unsigned", adminKey, "display", "window", {}, unsignedEmpty, {}},
        {"display_mode_altered", adminKey, "display", "window", {}, modeAltered, {}},
        {"shutdown_signed", adminKey, "shutdown", {}, {}, signedByTeacher, {"power: shutdown"}},
        {"restart_signed", adminKey, "restart", {}, {}, signedByTeacher, {"power: restart"}},
        {"shutdown_unsigned", adminKey, "shutdown", {}, {}, unsignedEmpty, {unsignedPower}},
        {"shutdown_power_forbidden", adminNoPower, "shutdown", {}, {}, signedByTeacher, {noPower}},
        {"restart_unsigned_power_forbidden",
         adminNoPower,
         "restart",
         {},
         {},
         unsignedEmpty,
         {noPower}},
        {"shutdown_from_paired_teacher", pairedKey, "shutdown", {}, {}, signedByTeacher, {noPower}},
        {"shutdown_from_unverified_teacher",
         pairingCapable,
         "shutdown",
         {},
         {},
         signedByTeacher,
         {noPower}},
        {"open_url_allowed",
         adminKey,
         "open_url",
         {},
         allowedUrl,
         signedByTeacher,
         {"openUrl: " + allowedUrl}},
        {"open_url_from_paired_teacher",
         pairedKey,
         "open_url",
         {},
         allowedUrl,
         signedByTeacher,
         {"openUrl: " + allowedUrl}},
        {"open_url_refused_domain",
         adminKey,
         "open_url",
         {},
         refusedUrl,
         signedByTeacher,
         {refusalOf(refusedUrl)}},
        {"open_url_payload_altered",
         adminKey,
         "open_url",
         {},
         allowedUrl,
         payloadAltered,
         {unsignedUrl}},
        {"open_url_unsigned_admin",
         adminKey,
         "open_url",
         {},
         allowedUrl,
         unsignedEmpty,
         {unsignedUrl}},
        {"open_url_unverified_even_if_signed",
         pairingCapable,
         "open_url",
         {},
         allowedUrl,
         signedByTeacher,
         {urlNeedsTrust}},
        {"remind_cleaned",
         adminKey,
         "remind",
         {},
         " \u200b请交作业\n",
         signedByTeacher,
         {"remind: 请交作业"}},
        {"remind_cut_to_80",
         adminKey,
         "remind",
         {},
         std::string(100, 'a'),
         signedByTeacher,
         {"remind: " + std::string(80, 'a')}},
        {"remind_blank", adminKey, "remind", {}, " \u200b ", signedByTeacher, {}},
        {"remind_unsigned_admin", adminKey, "remind", {}, "hi", unsignedEmpty, {}},
        {"remind_unverified",
         pairingCapable,
         "remind",
         {},
         "hi",
         signedByTeacher,
         {remindNeedsTrust}},
        {"clear_hand_signed", adminKey, "clear_hand", {}, {}, signedByTeacher, {"handCleared"}},
        {"clear_hand_unsigned", adminKey, "clear_hand", {}, {}, unsignedEmpty, {}},
        {"clear_hand_unverified", pairingCapable, "clear_hand", {}, {}, signedByTeacher, {}},
        {"unknown_name", adminKey, "reboot_now", {}, {}, signedByTeacher, {}},
    };
}

class CommandTable : public SessionFixture, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTable, RaisesExactlyTheListedEvents) {
    const CommandCase& c = GetParam();
    AppConfig config = testing::roomConfig({});
    config.AllowedUrlDomains = {"lessons.example.edu"};
    // Stays true for the paired and unverified teachers, so their refused shutdown comes from
    // their standing and not from this setting.
    config.AllowPowerCommands = c.standing != Standing::adminNoPower;
    ScriptedTeacher::Session session;
    // The paired and the unverified teacher connect with the same Trust value; listing the
    // teacher's key in the configuration beforehand is what makes the first one verified.
    if (c.standing == Standing::pairedKey) {
        config.TeacherPublicKeys = {teacher.publicKey()};
        session = establish(Trust::pairedCapable, {}, config);
    } else {
        session = establish(
            c.standing == Standing::pairingCapable ? Trust::pairedCapable : Trust::adminKey, {},
            config);
    }

    // Signed here, before the switch below changes anything. Sequence number 1 is fresh in a new
    // session, so no row is refused as a replay.
    CommandMessage command = teacher.command(session, 1, c.command, c.mode, c.payload);
    switch (c.signing) {
        case Signing::signedByTeacher:
            break;
        case Signing::unsignedEmpty:
            command.Signature.clear();
            break;
        case Signing::modeAltered:
            // Differs from the signed "window"; a row whose mode was already fullscreen would not
            // be altered by this.
            command.Mode = "fullscreen";
            break;
        case Signing::payloadAltered:
            // Still on the allowed host, so the refusal can only come from the signature and not
            // from the domain check.
            command.Payload = allowedUrl + "?x=1";
            break;
    }
    teacher.send(Packet::json(PacketType::command, command));
    // Must come before the log is read: a row expecting no events would also pass if the command
    // had simply not arrived yet.
    roundTrip();
    auto events = student.log.described();
    // Relies on establish having logged the connection first; the log must not be empty here.
    events.erase(events.begin());  // connected
    EXPECT_EQ(events, c.events);
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, CommandTable, ::testing::ValuesIn(commandCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class Commands : public SessionFixture {};

// The last accepted number goes 0, 1, 5: gaps are allowed, but a command must be above it. The
// replays use other commands than the accepted ones, so a wrongly accepted one would show as an
// extra event.
TEST_F(Commands, RefusalsKeepTheSequenceAcceptedCommandsRaiseIt) {
    auto session = establish(Trust::adminKey);
    auto send = [&](CommandMessage command) {
        teacher.send(Packet::json(PacketType::command, command));
    };
    auto unsignedDisplay = teacher.command(session, 1, "display", "window", {});
    unsignedDisplay.Signature = "";
    send(unsignedDisplay);                                       // refused: Seq stays 0
    send(teacher.command(session, 1, "display", "window", {}));  // accepted
    send(teacher.command(session, 1, "clear_hand", {}, {}));     // replay
    send(teacher.command(session, 0, "clear_hand", {}, {}));     // older
    send(teacher.command(session, 5, "remind", {}, "   "));      // blank: not accepted
    // Reuses the blank reminder's number 5; had that reminder raised the sequence, this would be a
    // replay and handCleared would be missing.
    send(teacher.command(session, 5, "clear_hand", {}, {}));     // accepted
    send(teacher.command(session, 5, "display", {}, {}));        // replay
    roundTrip();
    EXPECT_EQ(
        student.log.described(),
        (std::vector<std::string>{"connected: 127.0.0.1", "displayMode: window", "handCleared"}));
}

TEST_F(Commands, UnreadableCommandIsDroppedAndTheSessionGoesOn) {
    auto session = establish(Trust::adminKey);
    teacher.send(Packet{PacketType::command, toBytes("{\"Seq\":")});
    // Well-formed JSON this time, but Seq is text instead of a number.
    teacher.send(Packet{PacketType::command, toBytes("{\"Seq\":\"1\",\"Name\":\"display\"}")});
    // Number 1 is still free, which shows that neither unreadable command used it up.
    teacher.send(
        Packet::json(PacketType::command, teacher.command(session, 1, "clear_hand", {}, {})));
    roundTrip();
    EXPECT_EQ(student.log.described(),
              (std::vector<std::string>{"connected: 127.0.0.1", "handCleared"}));
}

TEST_F(Commands, DisplayForALocalTeacherRaisesNothingButTakesItsSequenceNumber) {
    auto session = establish(Trust::adminKey, {.allowLocalPresentation = false});
    teacher.send(
        Packet::json(PacketType::command, teacher.command(session, 1, "display", "window", {})));
    // Refused because the display command already took number 1. Were it accepted, handCleared
    // would appear twice, as number 2 below is accepted either way.
    teacher.send(
        Packet::json(PacketType::command, teacher.command(session, 1, "clear_hand", {}, {})));
    teacher.send(
        Packet::json(PacketType::command, teacher.command(session, 2, "clear_hand", {}, {})));
    roundTrip();
    EXPECT_EQ(student.log.described(),
              (std::vector<std::string>{"connected: 127.0.0.1",
                                        "note: 已连接本机教师端，本机学生端不接收同屏。",
                                        "handCleared"}));
}

}  // namespace
}  // namespace sonorvale
