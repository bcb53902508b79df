// The chat socket hook in real Chromium: a chat page on a local WebSocket server that pushes
// frames of the marketplace's shape, the reports the hook posts, and the answers it sends
// through the local AI service (a stand-in on the same local server).

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "chat_socket_server.h"
#include "page_script_fixture.h"
#include "tool/page_scripts.h"

using ZorvWeb::testing::ChatSocketServer;
using ZorvWeb::testing::Filled;
using ZorvWeb::testing::PageScriptBrowser;
using ZorvWeb::testing::VirtualClock;
namespace json = boost::json;
namespace page_scripts = ZorvWeb::page_scripts;

namespace {

// EVP_EncodeBlock writes four characters for each started group of three bytes, then a zero byte.
// Four input bytes make two groups, so the buffer holds 9 and the resize to n = 8 drops the zero.
std::string Base64(const std::string& bytes) {
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// EVP_DecodeBlock counts the bytes that padding stands for as output, so they have to be cut off
// afterwards. "YQ==" decodes to n = 3, the two equals signs give pad = 2, and "a" remains.
std::string FromBase64(const std::string& text) {
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  // Malformed text gives an empty string, on which json::parse in the callers throws, so a bad
  // answer fails the test instead of comparing equal.
  if (n < 0) return {};
  std::size_t pad =
      text.size() >= 2 && text[text.size() - 1] == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

// The chat sync payload is a binary map (MessagePack): its length bytes and markers are not
// text, so the hook reads names and ids between blanks.
std::string Str(const std::string& s) {
  // The length sits in the low five bits of the marker, so 31 bytes is the limit here: "555" gets
  // the marker 0xa3. Lengths count UTF-8 bytes, not characters, so the name 小王 counts as six.
  if (s.size() < 32) return std::string(1, static_cast<char>(0xa0 | s.size())) + s;
  if (s.size() < 256) return "\xd9" + std::string(1, static_cast<char>(s.size())) + s;
  // The two length bytes go high byte first: 300 bytes give 0x01 0x2c. Anything above 65535 bytes
  // would not fit this form.
  return "\xda" + std::string(1, static_cast<char>(s.size() >> 8)) +
         std::string(1, static_cast<char>(s.size() & 0xff)) + s;
}
// The count shares its byte with the marker, so it must stay below 16. It has to equal the number
// of key and value pairs the caller appends, since nothing here checks it.
std::string Map(int entries) { return std::string(1, static_cast<char>(0x80 | entries)); }

// The defaults describe one ordinary message that gets reported, and a test changes just the
// fields it is about. The marker in WsHookBrowser::Push repeats the default name, sender and
// conversation, so these have to change together.
struct Chat {
  std::string name = "小王";
  std::string sender = "555";
  std::string conversation = "4242";
  std::string item = "7001";
  std::string text = "还在吗";  // as it stands in the content JSON, escapes included
  int content_type = 1;
  bool with_sender = true;
};

// The text goes in twice, in the content JSON and as reminderContent, both times without escaping.
// A test that wants quotes in it must supply the backslashes itself, or the content stops being
// valid JSON.
std::string ChatPayload(const Chat& c) {
  std::string content =
      "{\"contentType\":" + std::to_string(c.content_type) + ",\"text\":{\"text\":\"" + c.text + "\"}}";
  std::string url = "fleamarket://message_chat?itemId=" + c.item + "&peerUserId=" + c.sender +
                    "&sid=" + c.conversation + "&messageId=3a9f";
  // The entry count follows with_sender: title, link, sender and content make four, and leaving
  // out the sender makes three. A fixed count would make the map malformed in one of the two
  // cases.
  std::string reminder =
      Map(c.with_sender ? 4 : 3) + Str("reminderTitle") + Str(c.name) + Str("reminderUrl") + Str(url);
  if (c.with_sender) reminder += Str("senderUserId") + Str(c.sender);
  reminder += Str("reminderContent") + Str(c.text);
  return Map(3) + Str("1") + Str(c.conversation + "@goofish") + Str("6") + Map(1) + Str("3") + Map(1) +
         Str("5") + Str(content) + Str("10") + reminder;
}

// Unlike a chat message, the notice is one JSON text inside a string value. It has no sender name,
// and the item and buyer ids appear just in its link, so a report on it depends on reading that
// link.
std::string PaidPayload(const std::string& title) {
  std::string notice =
      "{\"updateKey\":\"4242:1:1766361600000\",\"title\":\"" + title +
      "\",\"reminderUrl\":\"fleamarket://message_chat?itemId=7001&peerUserId=555&sid=4242&\","
      "\"type\":\"TRADE_PAID_DONE_SELLER\"}";
  return Map(2) + Str("1") + Str("4242@goofish") + Str("2") + Str(notice);
}

// The payload travels as Base64 inside the JSON frame, at body.syncPushPackage.data[0].data. The
// malformed frames in the tests break this path at different depths.
std::string Frame(const std::string& payload) {
  json::object item{{"data", Base64(payload)}, {"objectType", 40000}};
  json::object frame{{"headers", {{"mid", "1766361600000 0"}, {"sid", "x"}}},
                     {"lwp", "/s/sync"},
                     {"body", {{"syncPushPackage", {{"data", json::array{item}}}}}}};
  return json::serialize(frame);
}

// Before the hook: the page's requests to the local AI service go to the stand-in on the chat
// server instead, each noted with the address the hook asked for; `__settled` counts the
// requests whose answer the hook has had the chance to act on.
const char* const kServiceRedirect = R"JS(
(() => {
  const real = window.fetch.bind(window);
  window.__asked = [];
  window.__settled = 0;
  const settle = () => setTimeout(() => { window.__settled += 1; }, 0);
  window.fetch = (url, init) => {
    window.__asked.push(String(url));
    const target = String(url).replace('http://127.0.0.1:9066', window.__serviceOrigin || location.origin);
    return real(target, init).then((response) => {
      if (!response.ok) { settle(); return response; }
      const read = response.json.bind(response);
      response.json = () => read().then((v) => { settle(); return v; }, (e) => { settle(); throw e; });
      return response;
    }, (e) => { settle(); throw e; });
  };
})();
)JS";

// One server plays three parts: it serves the page, holds the socket and answers for the AI
// service. Tests set any service reply first, call OpenChat, push frames, and then compare the
// reports, the requests and the answer frames.
class WsHookBrowser : public PageScriptBrowser {
 protected:
  // The chat page: it opens the socket and registers with a first frame (as the marketplace's
  // page does), so the hook knows the socket to answer through. `page_script` runs first.
  void OpenChat(const std::string& page_script = "") {
    chat_.Page("/im", "<!doctype html><meta charset=utf-8><body><script>" + page_script +
                          "window.pageFrames = [];"
                          "window.sock = new WebSocket(" +
                          Quoted(chat_.SocketUrl()) +
                          ");"
                          "sock.addEventListener('message', (e) => pageFrames.push(e.data));"
                          "sock.addEventListener('open', () => sock.send('{\"lwp\":\"/reg\"}'));"
                          "</script></body>");
    AddScript(kServiceRedirect, false);
    // With both placeholders filled with false, whether the service is asked depends on the page's
    // own vrelk_REDHDERS object, which tests supply through `page_script`.
    AddScript(Filled(std::string(page_scripts::ws_hook), {{"myname1", "false"}, {"mynamefh1", "false"}}));
    // The count is taken before opening because a test may open several pages on the same server.
    // Waiting for just any frame could then be satisfied by the registration of an earlier page.
    const auto before = chat_.Received().size();
    // A failed ASSERT in a helper leaves the helper alone, not the test, so the test body goes on
    // after a failure here.
    ASSERT_TRUE(Open(chat_.Url("/im")));
    ASSERT_TRUE(F().RunUntil([&] { return chat_.Received().size() > before; }));
  }
  // Pushes `frames`, then a last chat message, and waits for that message's report: by then
  // every earlier frame has been handled.
  void Push(const std::vector<std::string>& frames) {
    for (const auto& f : frames) ASSERT_TRUE(chat_.Push(f));
    Chat end;
    // The running number gives each marker its own text ("end 1", "end 2"), so one call cannot
    // take the marker of an earlier call for its own.
    end.text = "end " + std::to_string(++pushes_);
    ASSERT_TRUE(chat_.Push(Frame(ChatPayload(end))));
    const std::string marker = "qudogaochuizi,4242,小王,555," + end.text;
    // The wait looks at the newest message, so the marker has to be the last thing posted. It is
    // removed afterwards to keep it out of Reports().
    ASSERT_TRUE(F().RunUntil([&] { return !messages_.empty() && messages_.back() == marker; }));
    messages_.pop_back();
  }
  // The answer frames the page sent.
  std::vector<json::object> Answers() {
    std::vector<json::object> out;
    for (const auto& frame : chat_.Received()) {
      // The server also records the registration frames, so answers are picked out by their path
      // before parsing.
      if (frame.find("/r/MessageSend/") != std::string::npos) out.push_back(json::parse(frame).as_object());
    }
    return out;
  }
  // `count` is the total since the page was loaded, not the number of new requests, and it is
  // compared for equality, so a total already passed will not match. Settling concerns the page
  // alone; the answer frame may still be on its way to the server.
  bool WaitForSettled(int count) {
    return F().RunUntil([&] { return Eval("window.__settled") == std::to_string(count); });
  }

  ChatSocketServer chat_;
  int pushes_ = 0;
};

using Strings = std::vector<std::string>;

TEST_F(WsHookBrowser, ChatMessagesAreReportedWithConversationSenderAndRawText) {
  OpenChat();
  Chat plain;
  Chat emoji;
  emoji.name = "小王😀";  // outside the kept ranges: read as blanks around the name
  emoji.text = "在吗😀";
  // Other ids and a name with a blank inside show that the values come from this frame and that
  // the blank does not split the name.
  Chat spaced;
  spaced.name = "Li Ming";
  spaced.sender = "9001";
  spaced.conversation = "77";
  Chat escaped;
  escaped.text = R"(say \"hi\" \u4f60)";
  // Push adds its marker as a fifth frame, which is why the page's listener is expected to have
  // seen five.
  Push({Frame(ChatPayload(plain)), Frame(ChatPayload(emoji)), Frame(ChatPayload(spaced)),
        Frame(ChatPayload(escaped))});
  EXPECT_EQ(Reports(), (Strings{"qudogaochuizi,4242,小王,555,还在吗", "qudogaochuizi,4242,小王,555,在吗😀",
                                "qudogaochuizi,77,Li Ming,9001,还在吗",
                                R"(qudogaochuizi,4242,小王,555,say \"hi\" \u4f60)"}));
  // The page's own listener still sees every frame.
  EXPECT_EQ(Eval("pageFrames.length"), "5");
}

// The frames drop out at different stages: name, content type, missing sender, JSON, missing
// package, Base64, empty list and missing markers. The marker sent after them is still reported,
// so none of them stopped the listener.
TEST_F(WsHookBrowser, NoticesSendersWithABangAndOtherFramesPostNothing) {
  OpenChat();
  Chat bang;
  bang.name = "系统通知!";
  Chat image;
  image.content_type = 2;
  Chat no_sender;
  // The link still carries peerUserId=555, so this shows that the link alone does not make a chat
  // message reportable.
  no_sender.with_sender = false;
  Push({Frame(ChatPayload(bang)), Frame(ChatPayload(image)), Frame(ChatPayload(no_sender)), "not json",
        R"({"body":{"other":1}})", R"({"body":{"syncPushPackage":{"data":[{"data":"%%%"}]}}})",
        R"({"body":{"syncPushPackage":{"data":[]}}})", Frame("plain text without any markers")});
  EXPECT_EQ(Reports(), Strings{});
}

// The first title gives two reports, one with an empty name field (two commas in a row) and one
// without that field. The third title is just the opening part of the first and gives none, so
// part of the wording is not enough.
TEST_F(WsHookBrowser, APaidOrderNoticeIsReportedTwiceWithoutASenderName) {
  OpenChat();
  Push({Frame(PaidPayload("我已付款，等待你发货")), Frame(PaidPayload("等待买家付款")),
        Frame(PaidPayload("我已付款"))});
  EXPECT_EQ(Reports(), (Strings{"qudogaochuizi,4242,,555,我已付款，等待你发货",
                                "qudogaochuizifh,4242,555,我已付款，等待你发货"}));
  EXPECT_EQ(Eval("window.__asked.length"), "0");
}

TEST_F(WsHookBrowser, TheHookKeepsTheSocketClassAndRemembersTheSocketThatSentLast) {
  OpenChat();
  EXPECT_EQ(Eval("sock === window.lastWS"), "true");
  // Page code may test instances, read the state constants or list the members of the class. The
  // replacement has to give the native results, with no extra enumerable member.
  EXPECT_EQ(Eval("[sock instanceof WebSocket, WebSocket.OPEN, WebSocket.CLOSED, "
                 "WebSocket.prototype.constructor.name,"
                 " Object.keys(WebSocket).join()]"),
            R"([true,1,3,"WebSocket","CONNECTING,OPEN,CLOSING,CLOSED"])");
  // The empty protocol list exercises the two-argument constructor, and the closing 0 gives Eval a
  // plain value in place of a socket.
  ASSERT_EQ(Eval("window.second = new WebSocket(" + Quoted(chat_.SocketUrl()) +
                 ", []);"
                 "second.onopen = () => second.send('{\"lwp\":\"/second\"}'); 0"),
            "0");
  // The first frame is the page's own registration, so the second one shows that the new socket
  // has sent.
  ASSERT_TRUE(F().RunUntil([&] { return chat_.Received().size() >= 2; }));
  EXPECT_EQ(Eval("window.lastWS === second"), "true");
  // Read __myaityping with care: true means answers may go out, and a key press turns it to false
  // for the length of the pause.
  EXPECT_EQ(Eval("[window.__myaityping, window.__aipauseTimer, typeof getRemoteData, typeof sendMsg, typeof "
                 "pause5s]"),
            R"([true,null,"function","function","function"])");
  // Errors thrown through the hook name its source.
  auto stack = Eval("(() => { try { new WebSocket('ftp://127.0.0.1/'); } catch (e) { return e.stack; } })()");
  // The constructor rejects the ftp scheme at once, so the stack is taken while the call is inside
  // the hook.
  EXPECT_NE(stack.find("my_hook.js"), std::string::npos) << stack;
}

TEST_F(WsHookBrowser, TheServiceIsNotAskedWithoutThePagesOwnFlag) {
  // No settings object; the page helper's object (its flags have other names); a false flag.
  for (const char* page_script : {"", "window.vrelk_REDHDERS = {INDEX: '3', ISZTLT: true, ISZTFH: true};",
                                  "window.vrelk_REDHDERS = {INDEX: '3', ISZT: false};",
                                  "window.vrelk_REDHDERS = {INDEX: '3', ISZT: 'true'};"}) {
    SCOPED_TRACE(page_script);
    // A fresh page for each round keeps the settings object of one case from reaching the next.
    NewPage();
    OpenChat(page_script);
    Push({Frame(ChatPayload(Chat{})), Frame(PaidPayload("我已付款，等待你发货"))});
    // One chat report and two for the paid order prove that the hook was working, so the missing
    // requests are due to the flag. The text 'true' does not count as true.
    EXPECT_EQ(Reports().size(), 3u);
    EXPECT_EQ(Eval("window.__asked.length"), "0");
  }
  EXPECT_TRUE(chat_.Posts().empty());
}

TEST_F(WsHookBrowser, WithThePagesFlagAChatMessageIsAnsweredThroughTheSocket) {
  // The quotes in the reply check that the hook escapes the text again when it builds the content
  // JSON.
  chat_.PostReply("/chat", 200, R"({"message":"您好，在的 \"全新\""})");
  OpenChat("window.vrelk_REDHDERS = {INDEX: '7', ISZT: true};");
  // This goes past the Push helper on purpose: its marker message would ask the service too and
  // bring a second answer.
  ASSERT_TRUE(chat_.Push(Frame(ChatPayload(Chat{}))));
  ASSERT_TRUE(WaitForSettled(1));
  EXPECT_EQ(Reports(), Strings{"qudogaochuizi,4242,小王,555,还在吗"});
  ASSERT_TRUE(F().RunUntil([&] { return Answers().size() == 1; }));

  EXPECT_EQ(Eval("window.__asked"), R"(["http://127.0.0.1:9066/chat"])");
  auto posts = chat_.Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target, "/chat");
  EXPECT_EQ(posts[0].content_type, "application/json");
  // The question is the message text, pid is the itemId of the link and shop_id is the page's
  // INDEX. Comparing parsed values leaves member order free.
  EXPECT_EQ(json::parse(posts[0].body), json::parse(R"({"question":"还在吗","pid":"7001","shop_id":"7"})"));

  auto answer = Answers()[0];
  EXPECT_EQ(answer["lwp"].as_string(), "/r/MessageSend/sendByReceiverScope");
  // The mid is a millisecond time followed by " 0", and the uuid reuses that time: "1766361600000
  // 0" goes with "-1766361600000" plus one or two random digits. The ASSERTs keep the substr calls
  // within range.
  const std::string mid(answer["headers"].at("mid").as_string());
  ASSERT_GT(mid.size(), 2u);
  EXPECT_EQ(mid.substr(mid.size() - 2), " 0");
  const std::string ms = mid.substr(0, mid.size() - 2);
  EXPECT_EQ(ms.find_first_not_of("0123456789"), std::string::npos);
  auto& body = answer["body"].as_array();
  ASSERT_EQ(body.size(), 2u);
  auto message = body[0].as_object();
  const std::string uuid(message["uuid"].as_string());
  ASSERT_EQ(uuid.rfind("-" + ms, 0), 0u) << uuid;
  const std::string random = uuid.substr(1 + ms.size());
  ASSERT_TRUE(random.size() == 1 || random.size() == 2) << uuid;
  EXPECT_EQ(random.find_first_not_of("0123456789"), std::string::npos);
  const std::string data(message["content"].at("custom").at("data").as_string());
  EXPECT_EQ(json::parse(FromBase64(data)),
            json::parse(R"({"contentType":1,"text":{"text":"您好，在的 \"全新\""}})"));
  // The two parts already checked are removed, so the rest can be compared whole and an extra or
  // missing member fails the test.
  message.erase("uuid");
  message["content"].as_object()["custom"].as_object().erase("data");
  EXPECT_EQ(json::value(message), json::parse(R"({"cid":"4242@goofish","conversationType":1,
      "content":{"contentType":101,"custom":{"type":1}},"redPointPolicy":0,"extension":{"extJson":"{}"},
      "ctx":{"appVersion":"1.0","platform":"web"},"mtags":{},"msgReadStatusSetting":1})"));
  EXPECT_EQ(body[1], json::parse(R"({"actualReceivers":["你的uid@goofish","555@goofish"]})"));
}

TEST_F(WsHookBrowser, WithThePagesFlagAPaidOrderAsksForTheShippingAnswer) {
  chat_.PostReply("/chatfh", 200, R"({"message":"已发货，请查收"})");
  OpenChat("window.vrelk_REDHDERS = {INDEX: '2', ISZT: true};");
  ASSERT_TRUE(chat_.Push(Frame(PaidPayload("我已付款，等待你发货"))));
  ASSERT_TRUE(WaitForSettled(1));
  // Two reports go out for the one order, but a single request is made, to /chatfh, with the
  // notice title as its question.
  EXPECT_EQ(Reports().size(), 2u);
  ASSERT_TRUE(F().RunUntil([&] { return Answers().size() == 1; }));
  EXPECT_EQ(Eval("window.__asked"), R"(["http://127.0.0.1:9066/chatfh"])");
  auto posts = chat_.Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(json::parse(posts[0].body),
            json::parse(R"({"question":"我已付款，等待你发货","pid":"7001","shop_id":"2"})"));
  auto answer = Answers()[0];
  auto& body = answer["body"].as_array();
  EXPECT_EQ(body[0].at("cid").as_string(), "4242@goofish");
  EXPECT_EQ(json::parse(FromBase64(std::string(body[0].at("content").at("custom").at("data").as_string()))),
            json::parse(R"({"contentType":1,"text":{"text":"已发货，请查收"}})"));
  EXPECT_EQ(body[1], json::parse(R"({"actualReceivers":["你的uid@goofish","555@goofish"]})"));
}

// The first case and the closing good answer mark the length limit: 好 has one character and is
// dropped, 在的 has two and is sent.
TEST_F(WsHookBrowser, FailedOrShortAnswersSendNothing) {
  struct Case {
    int status;
    const char* body;
  } cases[] = {
      {200, R"({"message":"好"})"},  // one character
      {200, R"({"message":""})"},
      {200, R"({"message":12345})"},
      {200, R"({"answer":"wrong member"})"},
      {200, "not json"},
      {200, "null"},
      {500, R"({"message":"server error text"})"},
      {404, R"({"message":"not here"})"},
  };
  // All cases share this page, so `settled` has to run on as a total instead of starting again.
  OpenChat("window.vrelk_REDHDERS = {INDEX: '1', ISZT: true};");
  int settled = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    chat_.PostReply("/chat", c.status, c.body);
    Push({Frame(ChatPayload(Chat{}))});
    // Every message asks: the one pushed and the marker message of Push.
    settled += 2;
    // Both requests must be finished before the next round replaces the reply, or a late one would
    // get the wrong case.
    ASSERT_TRUE(WaitForSettled(settled));
  }
  // The service cannot be reached at all.
  ASSERT_EQ(Eval("window.__serviceOrigin = 'http://127.0.0.1:9'; 0"), "0");
  Push({});
  ASSERT_TRUE(WaitForSettled(++settled));
  // Eight cases with two requests each make 16 posts. The unreachable request raises `settled` to
  // 17 but does not arrive at the server, hence the minus one.
  EXPECT_EQ(chat_.Posts().size(), static_cast<std::size_t>(settled - 1));
  // Still no answer, and the hook still works: a good answer goes out as the only one.
  ASSERT_EQ(Eval("window.__serviceOrigin = location.origin; 0"), "0");
  chat_.PostReply("/chat", 200, R"({"message":"在的"})");
  Push({});
  ASSERT_TRUE(WaitForSettled(++settled));
  ASSERT_TRUE(F().RunUntil([&] { return !Answers().empty(); }));
  auto answers = Answers();
  // Answers() looks at all frames received since the start, so a single one proves that the 17
  // earlier requests sent nothing.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(json::parse(FromBase64(
                std::string(answers[0]["body"].at(0).at("content").at("custom").at("data").as_string()))),
            json::parse(R"({"contentType":1,"text":{"text":"在的"}})"));
}

TEST_F(WsHookBrowser, AKeyPressPausesTheAnswersForFiveSecondsFromTheLastKey) {
  chat_.PostReply("/chat", 200, R"({"message":"在的"})");
  OpenChat("window.vrelk_REDHDERS = {INDEX: '1', ISZT: true};");
  VirtualClock clock(F(), *view_);
  ASSERT_TRUE(clock.PauseHere());
  PressKey();  // second 0
  ASSERT_TRUE(WaitForMessages(1));
  EXPECT_EQ(messages_, Strings{"keydown"});
  EXPECT_EQ(Eval("window.__myaityping"), "false");
  // A buyer's message meanwhile is reported, but not answered.
  ASSERT_TRUE(chat_.Push(Frame(ChatPayload(Chat{}))));
  ASSERT_TRUE(clock.RunUntil([&] { return messages_.size() >= 2; }))
      << "frames in the page: " << Eval("pageFrames.length") << ", open sockets: " << chat_.OpenSockets()
      << ", state: " << Eval("sock.readyState");
  EXPECT_EQ(Reports(), Strings{"qudogaochuizi,4242,小王,555,还在吗"});
  EXPECT_EQ(Eval("window.__asked.length"), "0");

  ASSERT_TRUE(clock.RunTo(3000));
  EXPECT_EQ(Eval("window.__myaityping"), "false");
  PressKey();  // second 3 starts the five seconds again
  ASSERT_TRUE(WaitForMessages(3));
  MoveMouse(5, 5);  // movements do not pause
  ASSERT_TRUE(WaitForMessages(4));
  ASSERT_TRUE(clock.RunTo(7900));
  EXPECT_EQ(Eval("window.__myaityping"), "false");
  ASSERT_TRUE(clock.RunTo(8100));
  EXPECT_EQ(Eval("[window.__myaityping, window.__aipauseTimer]"), "[true,null]");
  EXPECT_EQ(messages_, (Strings{"keydown", "qudogaochuizi,4242,小王,555,还在吗", "keydown", "mousemove"}));

  ASSERT_TRUE(chat_.Push(Frame(ChatPayload(Chat{}))));
  ASSERT_TRUE(clock.RunUntil([&] { return messages_.size() >= 5; }));
  EXPECT_EQ(Eval("window.__asked.length"), "1");
}

}  // namespace
