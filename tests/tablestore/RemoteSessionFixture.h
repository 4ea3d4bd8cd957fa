// A remote session of its own engine, linked to a fake database server on
// 127.0.0.1 with a short time-out, so that a server that never answers
// ends a call in a second or two.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tablestore/core/EngineManager.h"
#include "tablestore/remote/RemoteSession.h"
#include "tablestore/sessions/SessionManager.h"
#include "tests/support/FakeVersoServer.h"

class TsRemoteSession : public ::testing::Test {
protected:
  void SetUp() override {
    Session = StartSession(Engine);
    auto link = std::make_unique<TVersoRemoteSession>(*Session);
    Link = link.get();
    Link->Port = Server.Port();
    Link->TimeOut = 1;
    Link->UserName = "admin";
    Link->Password = "secret";
    Session->SetRemoteLink(std::move(link));
    Session->SetIsRemote(true);
  }

  void ConnectAndLogin() {
    Link->Connect();
    Link->Login();
  }

  fakeserver::TFakeVersoServer Server;
  TVersoEngineManager Engine;
  TVersoSessionManager* Session = nullptr;
  TVersoRemoteSession* Link = nullptr;
};
