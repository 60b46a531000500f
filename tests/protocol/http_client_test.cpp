// The client of HTTP beside servers that say what a test wants, and real ones.
#include <ombrel/http_client.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include <ombrel/event_base.h>
#include <ombrel/fault.h>
#include <ombrel/file.h>
#include <ombrel/heap.h>

#include "protocol/scripted_http_server.h"
#include "support/descriptor_balance.h"
#include "support/fake_names.h"
#include "support/heap_balance.h"
#include "support/patience.h"
#include "support/refused.h"
#include "support/threads.h"

namespace ombrel_test {

namespace {

/// A client with its loop; what became of its calls as text: "200 body", or the name of the fault.
class HttpClient : public balanced_test {
protected:
    HttpClient() {
        ombrel_init_http_client_options(&options_);
        options_.m_connect_ms = options_.m_head_ms = options_.m_progress_ms = patience_ms;
        ombrel_init_http_client_request(&request_, nullptr);
        request_.m_handler = on_end;
        request_.m_context = this;
    }
    ~HttpClient() override {
        ombrel_close_http_client(client_);
        ombrel_free_event_base(base_);
    }

    ombrel_http_client_t* client() {
        if (client_ == nullptr)
            client_ = ombrel_open_http_client(base_, &options_);
        return client_;
    }
    ombrel_http_call_t* begin(const std::string& uri) {
        request_.m_uri = uri.c_str();
        ombrel_http_call_t* const call = ombrel_http_client_call(client(), &request_);
        if (call == nullptr)
            outcome_ += ombrel_fault_name(ombrel_last_fault());
        under_way_ += call != nullptr;
        return call;
    }
    std::string finish() {
        while (under_way_ > 0)
            EXPECT_EQ(0, ombrel_event_base_dispatch(base_));
        return std::exchange(outcome_, "");
    }
    std::string ask(const std::string& uri) {
        begin(uri);
        return finish();
    }

    static int on_end(ombrel_http_call_t* call, void* context) {
        auto& self = *static_cast<HttpClient*>(context);
        self.outcome_ += text_of(call);
        if (--self.under_way_ == 0)
            ombrel_event_base_break_loop(self.base_);
        return 0;
    }
    static std::string text_of(const ombrel_http_call_t* call) {
        size_t size;
        const char* const body = ombrel_http_call_get_body(call, &size);
        const int result = ombrel_http_call_get_result(call);
        if (result == -1)
            return ombrel_fault_name(ombrel_http_call_get_error(call)->m_fault);
        return std::to_string(ombrel_http_call_get_status(call)) + " " + std::string(body, body + size) +
               (result != 0 ? " ended by " + std::to_string(result) : "");
    }

    static int on_data(ombrel_http_call_t* call, const void* data, size_t size, void* context) {
        auto& self = *static_cast<HttpClient*>(context);
        self.outcome_ += std::string(static_cast<const char*>(data), size) + "|";
        return self.act_ ? self.act_(call) : 0;
    }
    /// Gives bytes "a" in small pieces, with nothing to give before each.
    static int64_t give(ombrel_http_call_t* call, void* buffer, size_t size, void* context) {
        auto& self = *static_cast<HttpClient*>(context);
        if (std::exchange(self.waits_, !self.waits_)) {
            ombrel_http_call_resume(call); // as somebody else would, later
            return def_ombrel_http_client_no_body_yet;
        }
        const auto count = std::min<int64_t>({self.left_, static_cast<int64_t>(size), 5000});
        memset(buffer, 'a', static_cast<size_t>(count));
        self.left_ -= count;
        return count;
    }
    /// Gives as much as there is room for, by the place in the whole.
    static int64_t give_places(ombrel_http_call_t*, void* buffer, size_t size, void* context) {
        auto& self = *static_cast<HttpClient*>(context);
        const auto count = std::min<int64_t>(self.left_, static_cast<int64_t>(size));
        for (int64_t i = 0; i < count; i++)
            static_cast<char*>(buffer)[i] = static_cast<char>(self.left_-- * 7 % 251);
        return count;
    }
    static int note_head(ombrel_http_call_t*, void* context) {
        static_cast<HttpClient*>(context)->outcome_ += "head|";
        return 0;
    }
    static int give_again(ombrel_http_call_t*, void* context) {
        static_cast<HttpClient*>(context)->left_ = 20'000;
        return 0;
    }

    descriptor_balance descriptors_;
    ombrel_event_base_t* const base_ = ombrel_new_event_base();
    ombrel_http_client_options_t options_;
    ombrel_http_client_request_t request_;
    ombrel_http_client_t* client_ = nullptr;
    int under_way_ = 0;
    std::string outcome_;
    int64_t left_ = 0; ///< bytes that are given yet
    bool waits_ = true;
    std::function<int(ombrel_http_call_t*)> act_; ///< of a data handler
};

#define SIXTY_FOUR "0123456789012345678901234567890123456789012345678901234567890123"
#if defined(_WIN32) // whose emulation tells a reset to nobody but itself
constexpr const char* broken_off = "closed";
#else
constexpr const char* broken_off = "reset";
#endif

#define OK "HTTP/1.1 200 OK\r\n"
#define HELLO OK "Content-Length: 5\r\n\r\nhello"

TEST_F(HttpClient, EndsAsTheServerSays) {
    options_.m_head_limit = 2000;
    options_.m_collected_limit = 1000;
    const struct {
        const char* expected;
        const char* script;
    } cases[] = {
        {"200 hello", ASK HELLO},
        {"200 hello", ASK DRIP HELLO},
        {"200 hello", ASK "HTTP/1.0 200\r\n\r\nhello"},
        {"200 hello",
         ASK OK "Transfer-Encoding: chunked\r\n\r\n2\r\nhe\r\n3;x=1\r\nllo\r\n0\r\nT: x\r\n\r\n"},
        {"200 hello", ASK "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Hints\r\nLink: x\r\n\r\n" HELLO},
        {"204 ", ASK "HTTP/1.1 204 No Content\r\n\r\n" STAY},
        {"304 ", ASK "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n" STAY},
        {"404 ", ASK "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n" STAY},
        {"closed", ASK},
        {"closed", ASK OK "Content-"},
        {"closed", ASK OK "Content-Length: 9\r\n\r\nhello"},
        {"closed", ASK OK "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"},
        {broken_off, ASK OK "Content-Length: 9\r\n\r\nhello" RESET},
        {"too_large", ASK OK FOREVER "X: y\r\n"},
        {"too_large", ASK OK "X: " FOREVER "y"},
        {"too_large", ASK FOREVER "HTTP/1.1 102 Processing\r\nX: " SIXTY_FOUR SIXTY_FOUR "\r\n\r\n"},
        {"violation", ASK FOREVER "HTTP/1.1 102 Processing\r\n\r\n"},
        {"too_large", ASK OK "\r\n" FOREVER "x"},
        {"too_large", ASK OK "Content-Length: 1001\r\n\r\n" STAY},
        {"too_large", ASK OK "Transfer-Encoding: chunked\r\n\r\n" FOREVER "1\r\nx\r\n"},
        {"too_large", ASK OK "Transfer-Encoding: chunked\r\n\r\n0\r\n" FOREVER "T: x\r\n"},
        {"violation", ASK OK "Transfer-Encoding: chunked\r\n\r\nhello\r\n" STAY},
        {"violation", ASK OK "Transfer-Encoding: chunked\r\n\r\n5\r\nhelloo" STAY},
        {"violation", ASK OK "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello" STAY},
        {"violation", ASK OK "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" STAY},
        {"violation", ASK OK "Content-Length: -5\r\n\r\n" STAY},
        {"violation",
         ASK "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\nConnection: upgrade\r\n\r\n" STAY},
        {"violation", ASK "SSH-2.0-x\r\n\r\n" STAY},
        {"violation", ASK "HTTP/1.1 302 Found\r\nLocation: /a\rb\r\n\r\n" STAY},
        {"too_large", ASK "HTTP/1.1 302 Found\r\nLocation: /\r\nContent-Length: 0\r\n\r\n"},
        {"not_supported",
         ASK "HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1/\r\nContent-Length: 0\r\n\r\n"},
        {"not_supported",
         ASK "HTTP/1.1 302 Found\r\nLocation: file:/etc/passwd\r\nContent-Length: 0\r\n\r\n"},
        {"violation", ASK "HTTP/1.1 302 Found\r\nLocation: http://a%0d%0ab/\r\nContent-Length: 0\r\n\r\n"},
        {"violation", ASK "HTTP/1.1 302 Found\r\nLocation: /a\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n"},
        {"302 ", ASK "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n"},
    };
    for (const auto& [expected, script] : cases) {
        scripted_http_server server({script});
        EXPECT_EQ(expected, ask(server.uri())) << script;
        ombrel_http_client_drop_idle(client());
    }
}

TEST_F(HttpClient, UsesAConnectionAgainOnlyWhenItIsClean) {
    const struct {
        const char* expected;
        size_t connections;
        std::vector<std::string> scripts;
        const char* method = "GET";
    } cases[] = {
        {"200 hello200 hello", 1, {ASK HELLO ASK HELLO STAY}},
        {"200 hello200 ", 1, {ASK HELLO ASK OK "Content-Length: 0\r\n\r\n" STAY}},
        {"200 hello200 hello", 2, {ASK HELLO "x" STAY, ASK HELLO STAY}},
        {"200 hello200 hello", 2, {ASK HELLO HELLO STAY, ASK HELLO STAY}},
        {"200 hello200 hello",
         2,
         {ASK OK "Connection: close\r\nContent-Length: 5\r\n\r\nhello" STAY, ASK HELLO}},
        // Closed when it was used again: once more on a new one, if that does no harm.
        {"200 hello200 hello", 2, {ASK HELLO ASK, ASK HELLO STAY}},
        {"200 hello200 hello", 2, {ASK HELLO ASK RESET, ASK HELLO STAY}},
        {"200 helloclosed", 2, {ASK HELLO ASK, ASK}},
        {"200 helloclosed", 1, {ASK HELLO ASK OK, ASK HELLO STAY}},
        {"200 helloclosed", 1, {ASK HELLO ASK, ASK HELLO STAY}, "POST"},
    };
    for (const auto& [expected, connections, scripts, method] : cases) {
        request_.m_method = method;
        std::string seen;
        {
            scripted_http_server server(scripts);
            seen = ask(server.uri());
            seen += ask(server.uri());
            ombrel_http_client_counts_t counts;
            ombrel_http_client_get_counts(client(), &counts);
            EXPECT_EQ(connections, counts.m_opened) << scripts[0];
            ombrel_close_http_client(std::exchange(client_, nullptr));
        }
        EXPECT_EQ(expected, seen) << scripts[0];
    }
}

TEST_F(HttpClient, TakesNoAnswerBeforeItsRequest) {
    for (const auto& [expected, script] : {std::pair("violation", HELLO), std::pair("closed", "")}) {
        scripted_http_server server({script});
        begin(server.uri());
        await([&] { return server.connections() > 0; });
        EXPECT_EQ(expected, finish());
    }
}

/// The line, the initials of some fields and the body of the last of several requests.
std::string last_of(const std::string& requests) {
    const std::string last = requests.substr(requests.rfind('|') + 1);
    std::string text = last.substr(0, last.find(" HTTP")) + " ";
    for (const char* field : {"\nAuthorization: a", "\nCookie: c", "\nHost: own", "\nProxy-Authorization: p",
                              "\nContent-Type: t", "\nX-Kept: k"})
        if (last.find(field) != last.npos)
            text += field[1];
    return text + " " + last.substr(last.find("\r\n\r\n") + 4);
}

TEST_F(HttpClient, FollowsRedirects) {
    const ombrel_http_client_field_t fields[] = {{"Authorization", "a"}, {"Cookie", "c"},
                                                 {"Host", "own"},        {"Proxy-Authorization", "p"},
                                                 {"Content-Type", "t"},  {"X-Kept", "k"}};
    request_.m_fields = fields;
    request_.m_field_count = std::size(fields);
    request_.m_body = "body";
    request_.m_body_size = 4;
    const struct {
        const char* expected; ///< the second request
        const char* status;
        const char* method;
        const char* location;
        const char* first = "http://first/dir/a";
    } cases[] = {
        {"GET http://first/b ACHPX ", "301", "POST", "/b"},
        {"GET http://[fe80::1]:81/b ACHPX ", "303", "PUT", "/b", "http://[fe80::1%25lo]:81/a"},
        {"GET http://first/dir/b?c=d ACHPX ", "302", "POST", "b?c=d#e"},
        {"PUT http://first/b/ ACHPCX body", "302", "PUT", "../../b/./c/.."},
        {"GET http://first/dir/a?q ACHPX ", "303", "PUT", "?q"},
        {"HEAD http://first:81/b PCX body", "303", "HEAD", "//first:81/../b"},
        {"POST http://first/b%20c%E9%25 ACHPCX body", "307", "POST", "http://First:80/b c\xE9%"},
        {"POST http://second/ PCX body", "308", "POST", "http://user:pass@second"},
        {"GET http://[::1]/ PX ", "303", "POST", "http://[::1%25lo]"},
    };
    for (const auto& [expected, status, method, location, first] : cases) {
        const std::string redirect = std::string(ASK "HTTP/1.1 ") + status + " x\r\nLocation: " + location;
        scripted_http_server proxy(
            {redirect + "\r\nContent-Length: 0\r\n\r\n" ASK OK "Content-Length: 0\r\n\r\n" STAY});
        const std::string proxy_uri = proxy.uri();
        options_.m_proxy = proxy_uri.c_str(); // whatever the host, all comes here
        request_.m_method = method;
        EXPECT_EQ("200 ", ask(first)) << location;
        EXPECT_EQ(expected, last_of(proxy.requests()));
        ombrel_close_http_client(std::exchange(client_, nullptr));
    }
}

TEST_F(HttpClient, AForwardingPageIsNotReadForEver) {
    scripted_http_server server(
        {ASK "HTTP/1.1 302 x\r\nLocation: /\r\nContent-Length: 999999999\r\n\r\n" FOREVER "0123456789",
         ASK HELLO STAY});
    EXPECT_EQ("200 hello", ask(server.uri("/first")));
    ombrel_http_client_drop_idle(client());
}

TEST_F(HttpClient, ForgetsTheLogInOfLongAgo) {
    std::string script =
        ASK "HTTP/1.1 401 x\r\nWWW-Authenticate: Basic realm=\"a\"\r\nContent-Length: 0\r\n\r\n";
    for (int i = 0; i < 68; i++)
        script += ASK HELLO;
    scripted_http_server server({script + STAY});
    request_.m_flags = def_ombrel_http_client_basic;
    const auto is_signed = [&](int user) {
        EXPECT_EQ("200 hello", ask("http://u" + std::to_string(user) + ":p@" + server.uri().substr(7)));
        const std::string all = server.requests();
        return all.find("Authorization: ", all.rfind('|')) != std::string::npos;
    };
    EXPECT_TRUE(is_signed(0)) << "asked for it";
    for (int user = 1; user < 64; user++)
        EXPECT_FALSE(is_signed(user));
    EXPECT_TRUE(is_signed(0)) << "as it was asked for before";
    EXPECT_FALSE(is_signed(64)) << "in the place of the first of the others";
    EXPECT_TRUE(is_signed(0));
    ombrel_http_client_drop_idle(client());
}

TEST_F(HttpClient, KeepsWhatIsForAProxyFromOtherOrigins) {
    const ombrel_http_client_field_t field = {"Proxy-Authorization", "p"};
    request_.m_fields = &field;
    request_.m_field_count = 1;
    for (const char* expected : {"GET / P ", "GET /  "}) {
        scripted_http_server other({ASK OK "Content-Length: 0\r\n\r\n" STAY});
        const bool is_other = expected[6] == ' ';
        const std::string redirect =
            "HTTP/1.1 302 x\r\nLocation: " + (is_other ? other.uri() : "/") + "\r\nContent-Length: 0\r\n\r\n";
        scripted_http_server first({ASK + redirect + ASK OK "Content-Length: 0\r\n\r\n" STAY});
        EXPECT_EQ("200 ", ask(first.uri()));
        EXPECT_EQ(expected, last_of((is_other ? other : first).requests()));
        ombrel_close_http_client(std::exchange(client_, nullptr));
    }
}

TEST_F(HttpClient, SendsBodies) {
    const std::string large(1'000'000, 'a');
    enum source { whole, given, again };
    const struct {
        const char* expected;
        int64_t size;
        source from;
        int64_t length; ///< that is told beforehand
        const char* status;
    } cases[] = {
        {"200 ", 0, whole, -1, "200"},          {"200 ", 1000, whole, -1, "200"},
        {"200 ", 1'000'000, whole, -1, "200"},  {"200 ", 1'000'000, whole, -1, "308"},
        {"200 ", 0, given, -1, "200"},          {"200 ", 20'000, given, -1, "200"},
        {"200 ", 20'000, given, 20'000, "200"}, {"invalid", 20'000, given, 20'001, "200"},
        {"308 ", 20'000, given, -1, "308"},     {"200 ", 20'000, again, -1, "308"},
    };
    for (const auto& [expected, size, from, length, status] : cases) {
        const std::string answer =
            std::string("HTTP/1.1 ") + status + " x\r\nLocation: /\r\nContent-Length: 0\r\n\r\n";
        scripted_http_server server({ASK + answer + ASK OK "Content-Length: 0\r\n\r\n" STAY});
        left_ = size;
        request_.m_method = "PUT";
        request_.m_body = from == whole ? large.data() : nullptr;
        request_.m_body_size = from == whole ? static_cast<size_t>(size) : 0;
        request_.m_body_handler = from == whole ? nullptr : give;
        request_.m_rewind_handler = from == again ? give_again : nullptr;
        request_.m_body_length = length;
        EXPECT_EQ(expected, ask(server.uri())) << size << status;
        ombrel_http_client_drop_idle(client());
        if (expected != std::string_view("invalid")) {
            const std::string sent = last_of(server.requests());
            EXPECT_EQ(size, std::count(sent.begin(), sent.end(), 'a')) << status;
        }
    }
}

/// The body of the last request, which came in chunks.
std::string joined_chunks(const std::string& request) {
    std::string body;
    size_t at = request.rfind("\r\n\r\n", request.size() - 5) + 4;
    for (size_t size; (size = std::stoul(request.substr(at, 9), nullptr, 16)) != 0; at += size + 2) {
        at = request.find("\r\n", at) + 2;
        body.append(request, at, size);
    }
    return body;
}

TEST_F(HttpClient, WaitsForAServerThatReadsSlowly) {
    std::string body(8'000'000, '\0');
    left_ = 8'000'000;
    give_places(nullptr, body.data(), body.size(), this);
    const struct {
        const char* script;
        int64_t length;
        const char* expected;
    } cases[] = {
        {LATE ASK HELLO STAY, 8'000'000, "200 hello"},
        {LATE ASK HELLO STAY, -1, "200 hello"},
        // Who has refused will not read on.
        {LATE "HTTP/1.1 413 x\r\nContent-Length: 5\r\n\r\nhello" DEAF, 8'000'000, "413 hello"},
        {LATE RESET, -1, "broken off"},
    };
    for (const auto& [script, length, expected] : cases) {
        scripted_http_server server({script});
        request_.m_method = "PUT";
        request_.m_body_length = length;
        request_.m_body_handler = give_places;
        left_ = 8'000'000;
        const std::string outcome = ask(server.uri());
        // Who learns of it in sending reads an end afterwards.
        const bool is_broken = outcome == "closed" || outcome == broken_off;
        EXPECT_EQ(expected, is_broken ? "broken off" : outcome) << length;
        ombrel_http_client_drop_idle(client());
        if (std::string_view(script).ends_with(STAY)) {
            const std::string sent = server.requests();
            EXPECT_EQ(body, length < 0 ? joined_chunks(sent) : sent.substr(sent.find("\r\n\r\n") + 4));
        }
    }
}

TEST_F(HttpClient, ABodyThatCannotBeHadEndsTheCall) {
    scripted_http_server server({ASK STAY});
    request_.m_method = "PUT";
    const std::pair<const char*, decltype(request_.m_body_handler)> cases[] = {
        {"invalid", [](auto, auto, auto, auto) { return int64_t{-1}; }},
        {"not_found", [](auto, auto, auto, auto) { return int64_t{ombrel_remove_file("none/such")}; }},
        {"invalid", [](auto, auto, size_t size, auto) { return static_cast<int64_t>(size) + 1; }},
    };
    for (const auto& [expected, handler] : cases) {
        request_.m_body_handler = handler;
        EXPECT_EQ(expected, ask(server.uri()));
    }
}

/// What a handler does, at which of its calls.
TEST_F(HttpClient, HandlersMayDoAsTheyLike) {
    const struct {
        const char* expected;
        std::function<int(ombrel_http_call_t*)> act;
    } cases[] = {
        {"hello|200 ", nullptr},
        {"hello|200  ended by 7", [](ombrel_http_call_t*) { return 7; }},
        {"hello|200 ",
         [](ombrel_http_call_t* call) {
             ombrel_http_call_pause(call);
             return ombrel_http_call_resume(call);
         }},
        {"hello|",
         [&](ombrel_http_call_t* call) {
             under_way_ = 0;
             ombrel_event_base_break_loop(base_);
             return ombrel_http_call_cancel(call);
         }},
        {"hello|closed",
         [&](ombrel_http_call_t*) { return ombrel_close_http_client(std::exchange(client_, nullptr)); }},
    };
    for (const auto& [expected, act] : cases) {
        scripted_http_server server({ASK HELLO ASK HELLO STAY});
        act_ = act;
        request_.m_data_handler = on_data;
        EXPECT_EQ(expected, ask(server.uri()));
        ombrel_http_client_drop_idle(client());
    }
}

/// Each limit passes alone, whatever the server is doing.
TEST_F(HttpClient, TimeLimitsEndCalls) {
    const std::vector<std::pair<int ombrel_http_client_options_t::*, const char*>> cases = {
        {&ombrel_http_client_options_t::m_head_ms, ASK STAY},
        {&ombrel_http_client_options_t::m_head_ms, ASK "HTTP/1.1 100 Continue\r\n\r\n" OK STAY},
        {&ombrel_http_client_options_t::m_progress_ms, ASK OK "Content-Length: 9\r\n\r\nhello" STAY},
        {&ombrel_http_client_options_t::m_progress_ms, DEAF}, // a body that nobody takes
        {&ombrel_http_client_options_t::m_whole_ms, ASK OK "\r\n" DRIP FOREVER "x"},
    };
    const std::string large(20'000'000, 'a');
    const ombrel_http_client_options_t usual = options_;
    for (const auto& [limit, script] : cases) {
        const bool sends = script == std::string_view(DEAF);
        options_ = usual;
        options_.m_collected_limit = -1;
        options_.*limit = 100;
        request_.m_body = sends ? large.data() : nullptr;
        request_.m_body_size = sends ? large.size() : 0;
        scripted_http_server server({script});
        EXPECT_EQ("timed_out", ask(server.uri())) << script;
        ombrel_close_http_client(std::exchange(client_, nullptr));
    }
}

TEST_F(HttpClient, WaitsForConnectionsInTurn) {
    options_.m_connection_limit = 2;
    options_.m_host_limit = 1;
    options_.m_waiting_limit = 4;
    scripted_http_server servers[] = {
        scripted_http_server(
            {ASK OK "Content-Length: 1\r\n\r\na" ASK OK "Content-Length: 1\r\n\r\nb" ASK HELLO STAY}),
        scripted_http_server({ASK OK "Content-Length: 1\r\n\r\nc" ASK HELLO STAY}),
        scripted_http_server({ASK HELLO STAY})};
    for (const int server : {0, 0, 0, 1, 1, 2, 2})
        begin(servers[server].uri());
    EXPECT_EQ("busy", std::exchange(outcome_, ""));
    ombrel_http_client_counts_t counts;
    EXPECT_EQ(0, ombrel_http_client_get_counts(client(), &counts));
    EXPECT_EQ(4u, counts.m_waiting);
    EXPECT_EQ(6u, counts.m_calls);
    const std::string outcome = finish();
    EXPECT_LT(outcome.find("200 a"), outcome.find("200 b"));
    EXPECT_EQ(6, std::count(outcome.begin(), outcome.end(), '2')) << outcome;
    ombrel_http_client_drop_idle(client());
}

TEST_F(HttpClient, TheOldestIdleConnectionMakesRoom) {
    options_.m_connection_limit = 2;
    scripted_http_server oldest({ASK HELLO STAY}), later({ASK HELLO ASK HELLO STAY}),
        newest({ASK HELLO STAY});
    for (scripted_http_server* const server : {&oldest, &later, &newest, &later}) {
        EXPECT_EQ("200 hello", ask(server->uri()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // ages are counted in milliseconds
    }
    // It was still connected, and the first has been closed.
    EXPECT_EQ(0u, later.connections());
    EXPECT_EQ(1u, oldest.connections());
    ombrel_http_client_drop_idle(client());
}

TEST_F(HttpClient, LooksUpNamesBesideTheLoop) {
    scripted_http_server server({ASK HELLO ASK HELLO STAY});
    options_.m_host_limit = 1;
    const std::string port = server.uri().substr(sizeof "http://127.0.0.1" - 1);
    {
        hanging_names names;
        begin("http://one.test" + port);
        begin("http://one.test" + port);
        begin(server.uri());
        while (under_way_ > 2)
            EXPECT_EQ(0, ombrel_event_base_loop(base_, def_ombrel_event_loop_once));
        EXPECT_EQ("200 hello", std::exchange(outcome_, ""));
        ombrel_http_client_drop_idle(client());
    }
    EXPECT_EQ("200 hello200 hello", finish());
    ombrel_http_client_drop_idle(client());
    names_to_fail = 2; // each look-up is tried twice
    EXPECT_EQ("unknown_host", ask("http://two.test" + port));
    names_to_fail = 0;
}

#if !defined(_WIN32)
/// At the first of two addresses nobody listens, then somebody who takes no more connections.
TEST_F(HttpClient, TriesTheNextAddress) {
    scripted_http_server server({ASK HELLO});
    const std::string port = server.uri("").substr(sizeof "http://127.0.0.1:" - 1);
    options_.m_connect_ms = 400;
    names_of_two = true;
    EXPECT_EQ("200 hello", ask("http://refused.test:" + port));
    const owned_socket full(ombrel_open_socket(AF_INET, SOCK_STREAM, 0));
    socket_address there(AF_INET, "127.0.0.2", std::stoi(port));
    ASSERT_EQ(0, ombrel_bind(full, there.get(), there.size));
    ASSERT_EQ(0, ombrel_listen(full, 0));
    const owned_socket first(ombrel_open_connect_socket("127.0.0.2", std::stoi(port), patience_ms));
    const owned_socket queued(ombrel_open_connect_socket("127.0.0.2", std::stoi(port), 10));
    EXPECT_EQ("200 hello", ask("http://full.test:" + port));
    EXPECT_EQ("refused", ask("http://refused.test:1"));
    names_of_two = false;
}
#endif

TEST_F(HttpClient, RefusesNonsense) {
    const ombrel_http_client_field_t split[] = {{"X", "a\r\nY: b"}}, framing[] = {{"content-length", "1"}},
                                     name[] = {{"X Y", ""}}, none[] = {{nullptr, nullptr}};
    using request_t = ombrel_http_client_request_t;
    const std::pair<const char*, std::function<void(request_t&)>> cases[] = {
        {"not_supported", [](request_t& asked) { asked.m_uri = "https://127.0.0.1/"; }},
        {"not_supported", [](request_t& asked) { asked.m_uri = "ftp://127.0.0.1/"; }},
        {"invalid", [](request_t& asked) { asked.m_uri = nullptr; }},
        {"invalid", [](request_t& asked) { asked.m_uri = "127.0.0.1/"; }},
        {"invalid", [](request_t& asked) { asked.m_uri = "http:///"; }},
        {"invalid", [](request_t& asked) { asked.m_uri = "http://a%0d%0ab/"; }},
        {"invalid", [](request_t& asked) { asked.m_uri = "http://a b/"; }},
        {"invalid", [](request_t& asked) { asked.m_uri = "http://a/\r\n"; }},
        {"invalid", [](request_t& asked) { asked.m_uri = "http://a:0/"; }},
        {"invalid", [](request_t& asked) { asked.m_method = "G ET"; }},
        {"invalid", [](request_t& asked) { asked.m_method = "CONNECT"; }},
        {"invalid", [](request_t& asked) { asked.m_method = ""; }},
        {"invalid", [&](request_t& asked) { asked.m_fields = split; }},
        {"invalid", [&](request_t& asked) { asked.m_fields = framing; }},
        {"invalid", [&](request_t& asked) { asked.m_fields = name; }},
        {"invalid", [&](request_t& asked) { asked.m_fields = none; }},
        {"invalid", [](request_t& asked) { asked.m_body_size = 1; }},
        {"invalid", [](request_t& asked) { asked.m_handler = nullptr; }},
    };
    for (const auto& [expected, change] : cases) {
        request_t asked = request_;
        asked.m_uri = "http://127.0.0.1/";
        change(asked);
        asked.m_field_count = asked.m_fields != nullptr;
        EXPECT_EQ(nullptr, ombrel_http_client_call(client(), &asked));
        EXPECT_STREQ(expected, ombrel_fault_name(ombrel_last_fault()));
    }
    EXPECT_EQ(nullptr, ombrel_open_http_client(nullptr, nullptr));
    for (const char* agent : {"a\r\nb", "\x01"}) {
        options_.m_agent = agent;
        EXPECT_EQ(nullptr, ombrel_open_http_client(base_, &options_));
    }
    EXPECT_EQ(nullptr, ombrel_http_client_get(nullptr, "http://a/", on_end, this));
    EXPECT_EQ(-1, ombrel_http_call_cancel(nullptr) | ombrel_http_call_pause(nullptr) |
                      ombrel_http_call_resume(nullptr));
    EXPECT_EQ(nullptr, ombrel_http_call_get_error(nullptr));
    EXPECT_EQ(-1, ombrel_http_call_get_status(nullptr));
    EXPECT_EQ(nullptr, ombrel_http_call_get_context(nullptr));
    EXPECT_EQ(nullptr, ombrel_http_call_get_uri(nullptr));
    size_t count = 9, size = 9;
    EXPECT_EQ(nullptr, ombrel_http_call_get_fields(nullptr, &count));
    EXPECT_EQ(nullptr, ombrel_http_call_get_body(nullptr, &size));
    EXPECT_EQ(0u, count + size);
    expect_refused({
        [] { return ombrel_http_call_get_result(nullptr); },
        [] { return ombrel_http_call_get_redirects(nullptr); },
        [] { return ombrel_http_call_get_length(nullptr); },
        [] { return ombrel_http_call_get_received(nullptr); },
        [] { return ombrel_http_call_get_sent(nullptr); },
    });
}

/// A head handler that pauses, and what a call tells before and after.
TEST_F(HttpClient, TellsOfItsCalls) {
    static const auto on_head = [](ombrel_http_call_t* call, void*) {
        size_t count;
        EXPECT_STREQ("X", ombrel_http_call_get_fields(call, &count)[0].m_name);
        EXPECT_EQ(3u, count);
        EXPECT_STREQ("y", ombrel_http_call_get_field(call, "x"));
        EXPECT_EQ(nullptr, ombrel_http_call_get_field(call, "Y"));
        EXPECT_EQ(5, ombrel_http_call_get_length(call));
        EXPECT_EQ(0, ombrel_http_call_get_received(call));
        EXPECT_EQ(4, ombrel_http_call_get_sent(call));
        return ombrel_http_call_pause(call);
    };
    request_.m_body = "body";
    request_.m_body_size = 4;
    request_.m_head_handler = [](ombrel_http_call_t* call, void*) { return on_head(call, nullptr); };
    request_.m_handler = [](ombrel_http_call_t* call, void* context) {
        size_t size;
        EXPECT_EQ(context, ombrel_http_call_get_context(call));
        EXPECT_EQ(5, ombrel_http_call_get_received(call));
        EXPECT_EQ(1, ombrel_http_call_get_redirects(call));
        char* const body = ombrel_http_call_take_body(call, &size);
        EXPECT_STREQ("hello", body);
        ombrel_free(body);
        EXPECT_TRUE(std::string_view(ombrel_http_call_get_uri(call)).ends_with("/b"));
        return on_end(call, context);
    };
    scripted_http_server server({ASK "HTTP/1.1 307 x\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n" ASK OK
                                     "X: y\r\nx: z\r\nContent-Length: 5\r\n\r\nhello" STAY});
    ombrel_http_call_t* const call = begin(server.uri());
    for (int i = 0; ombrel_http_call_get_status(call) != 200 || i < 3;
         i += ombrel_http_call_get_status(call) == 200)
        EXPECT_EQ(0, ombrel_event_base_loop(base_, def_ombrel_event_loop_non_block));
    EXPECT_EQ(0, ombrel_http_call_get_received(call));
    EXPECT_EQ(0, ombrel_http_call_resume(call));
    EXPECT_EQ("200 ", finish());
    ombrel_http_client_drop_idle(client());
}

TEST_F(HttpClient, FetchesWithoutALoop) {
    scripted_http_server server({ASK OK "X: y\r\nContent-Length: 5\r\n\r\nhello" ASK STAY, ASK STAY});
    ombrel_transfer_error_t error;
    ombrel_http_answer_t* const answer = ombrel_fetch_http(server.uri("/a").c_str(), patience_ms, &error);
    ASSERT_NE(nullptr, answer);
    EXPECT_EQ(server.uri("/a"), answer->m_uri);
    EXPECT_STREQ("hello", answer->m_body);
    EXPECT_STREQ("y", answer->m_fields[0].m_value);
    EXPECT_EQ(def_ombrel_fault_none, error.m_fault);
    ombrel_free_http_answer(answer);
    scripted_http_server other({ASK HELLO STAY});
    const std::string uri = other.uri();
    act_ = [](ombrel_http_call_t*) { return 7; };
    request_.m_uri = uri.c_str();
    request_.m_handler = nullptr;
    request_.m_data_handler = on_data;
    EXPECT_EQ(nullptr, ombrel_fetch_http_ex(&request_, &options_, patience_ms, &error));
    EXPECT_EQ(def_ombrel_fault_interrupted, error.m_fault);
    EXPECT_EQ("hello|", std::exchange(outcome_, ""));
    // All its handlers are the caller's own, with the caller's context.
    scripted_http_server moved(
        {ASK "HTTP/1.1 308 x\r\nLocation: /\r\nContent-Length: 0\r\n\r\n" ASK HELLO STAY});
    const std::string first = moved.uri("/first");
    act_ = nullptr;
    left_ = 10;
    request_.m_uri = first.c_str();
    request_.m_method = "PUT";
    request_.m_head_handler = note_head;
    request_.m_body_handler = give;
    request_.m_rewind_handler = give_again;
    ombrel_http_answer_t* const last = ombrel_fetch_http_ex(&request_, &options_, patience_ms, &error);
    ASSERT_NE(nullptr, last) << error.m_text;
    EXPECT_EQ("head|hello|", std::exchange(outcome_, ""));
    ombrel_free_http_answer(last);
    const std::string sent = last_of(moved.requests());
    EXPECT_EQ(20'000, std::count(sent.begin(), sent.end(), 'a'));
    EXPECT_EQ(nullptr, ombrel_fetch_http(server.uri().c_str(), 100, &error));
    EXPECT_EQ(def_ombrel_fault_timed_out, error.m_fault);
    EXPECT_EQ(def_ombrel_fault_timed_out, ombrel_last_fault());
    EXPECT_NE(nullptr, ombrel_http_client_get(client(), "http://127.0.0.1:1/", on_end, this));
    under_way_ = 1;
    EXPECT_EQ("refused", finish());
    EXPECT_EQ(nullptr, ombrel_fetch_http("https://127.0.0.1/", 100, nullptr));
    EXPECT_EQ(def_ombrel_fault_not_supported, ombrel_last_fault());
}

} // namespace

} // namespace ombrel_test
