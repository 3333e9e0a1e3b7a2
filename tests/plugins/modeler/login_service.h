#pragma once
// The fake model service of the login's tests, with a token endpoint that the
// test scripts: each token request's form is decoded and handed to the
// test's answer function. The scratch HOME holds the session file and the
// debug log.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "login_home.h"
#include "plugins/modeler/tone3000/session.h"
#include "tone3000_fixture.h"

namespace orvane::modeler::tone3000 {

using Form = std::map<std::string, std::string>;

// application/x-www-form-urlencoded, decoded ("+" is a space).
inline Form decode_form(std::string_view body) {
  auto decode = [](std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '+') {
        out += ' ';
      } else if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  };
  Form form;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view item = body.substr(start, end - start);
    const std::size_t eq = item.find('=');
    form[decode(item.substr(0, eq))] = eq == std::string_view::npos ? "" : decode(item.substr(eq + 1));
    start = end + 1;
  }
  return form;
}

class LoginServiceTest : public FakeServiceTest {
 protected:
  void SetUp() override {
    FakeServiceTest::SetUp();
    server_->set_handler([this](const test::TlsRequest& r) {
      if (r.target != "/api/v1/oauth/token" || r.method != "POST") return test::TlsRoute{.status = 404};
      const Form form = decode_form(r.body);
      std::lock_guard lock(forms_lock_);
      forms_.push_back(form);
      return answer_ ? answer_(form) : test::TlsRoute{.status = 500};
    });
  }

  // How the token endpoint answers each request (on the server's threads).
  void answer_with(std::function<test::TlsRoute(const Form&)> answer) { answer_ = std::move(answer); }

  std::vector<Form> token_forms() {
    std::lock_guard lock(forms_lock_);
    return forms_;
  }

  static test::TlsRoute token_reply(const std::string& json) { return {.body = json}; }
  static test::TlsRoute refusal(const std::string& description) {
    return {.status = 400, .body = R"({"error":"invalid_grant","error_description":")" + description + "\"}"};
  }

  std::filesystem::path config() const { return dir_ / "home" / ".config" / "orvane-modeler"; }
  std::filesystem::path session_file() const { return config() / "tone3000_oauth.json"; }
  std::string session_text() const { return file_text(session_file()); }
  void store(const OAuthSession& s) { ASSERT_TRUE(save_oauth_session(s)); }
  OAuthSession stored() {
    Result<OAuthSession> s = load_oauth_session();
    EXPECT_TRUE(s) << s.error();
    return s ? *s : OAuthSession{};
  }

 private:
  std::function<test::TlsRoute(const Form&)> answer_;
  std::mutex forms_lock_;
  std::vector<Form> forms_;
};

}  // namespace orvane::modeler::tone3000
