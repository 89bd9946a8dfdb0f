// A ProxyChannel over scripted bytes: what the proxy answers on each
// connection, and a record of what the handshake sent. Used by the unit
// tests of the tunnel handshakes and by their fuzz target.
#pragma once

#include "devicelink/proxy_tunnel.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

class ScriptedChannel final : public ostrel::ProxyChannel {
public:
    // answers[i]: every byte the proxy sends on connection i, then it closes.
    explicit ScriptedChannel(std::vector<std::string> answers) : answers_(std::move(answers)), sent_(1) {
        if (answers_.empty()) answers_.emplace_back();
    }

    long Send(const void* data, size_t size, int) override {
        sent_[conn_].append(static_cast<const char*>(data), size);
        return static_cast<long>(size);
    }
    long Recv(void* data, size_t size, int) override {
        const std::string& a = answers_[conn_];
        const size_t n = std::min(size, a.size() - pos_);
        std::memcpy(data, a.data() + pos_, n);
        pos_ += n;
        return static_cast<long>(n);
    }
    bool Reconnect() override {
        if (conn_ + 1 >= answers_.size()) return false;  // the proxy is gone
        ++conn_;
        pos_ = 0;
        sent_.emplace_back();
        return true;
    }
    bool Credentials(std::string* login, std::string* password) override {
        ++credentialCalls;
        *login = Login;
        *password = Password;
        return true;
    }
    bool Stopped() override { return false; }

    // What the handshake sent on each connection.
    const std::vector<std::string>& Sent() const { return sent_; }
    // Bytes of the current connection not yet read (the tunnel's first bytes).
    std::string Unread() const { return answers_[conn_].substr(pos_); }

    std::string Login = "user";
    std::string Password = "secret";
    int credentialCalls = 0;

private:
    std::vector<std::string> answers_;
    std::vector<std::string> sent_;
    size_t conn_ = 0;
    size_t pos_ = 0;
};
