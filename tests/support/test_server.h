// TestServer: a small HTTP/1.1 server that a test runs itself, for pages,
// lists and services the browser engine is to reach; with Reply, Page and
// PlainText for what it answers.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace porone::testing {

struct Reply {
  int status = 200;
  QByteArray contentType = "text/html; charset=utf-8";
  QByteArray body;
  QByteArray headers;  // further header lines, each ending in CR LF
};

inline Reply Page(const QByteArray& html, const QByteArray& headers = {}) {
  return Reply{200, "text/html; charset=utf-8", html, headers};
}
inline Reply PlainText(const QByteArray& text) { return Reply{200, "text/plain; charset=utf-8", text, {}}; }

// Listens on `on` (127.0.0.1 unless told otherwise) at a port of its own and
// answers one request per connection, never kept alive or cached. Each path
// answers with its replies in turn, the last one from then on; other paths
// get 404, or what ServeOthers says. Records every request and connection.
class TestServer {
 public:
  explicit TestServer(const QHostAddress& on = QHostAddress(QHostAddress::LocalHost)) {
    if (!server_.listen(on, 0)) {
      ADD_FAILURE() << "cannot listen on " << on.toString().toStdString() << ": "
                    << server_.errorString().toStdString();
    }
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections_;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Read(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  quint16 Port() const { return server_.serverPort(); }

  // `path` on this server as reached over IPv4 loopback.
  QString Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }

  void Serve(const QByteArray& path, std::vector<Reply> replies) { routes_[path] = std::move(replies); }

  // The answer to every request whose target Serve did not name, in place
  // of 404; a proxy's requests, for one, name whole addresses.
  void ServeOthers(std::function<Reply(const QByteArray& target)> answer) { others_ = std::move(answer); }

  int Requests(const QByteArray& path) const {
    int count = 0;
    for (const QByteArray& p : paths_) count += p == path ? 1 : 0;
    return count;
  }
  bool Asked(const QByteArray& path) const { return Requests(path) > 0; }
  int AllRequests() const { return static_cast<int>(paths_.size()); }
  // Each request as its method and target: "GET /a.html".
  const std::vector<QByteArray>& RequestLines() const { return lines_; }
  // Connections accepted, whether or not a request came on them.
  int Connections() const { return connections_; }

 private:
  void Read(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    buffers_.erase(socket);
    const QByteArray path = requestLine.size() >= 2 ? requestLine[1] : QByteArray("/");
    paths_.push_back(path);
    lines_.push_back(requestLine.value(0) + ' ' + path);

    Reply reply{404, "text/plain", "not found", {}};
    if (auto route = routes_.find(path); route != routes_.end() && !route->second.empty()) {
      reply = route->second.front();
      if (route->second.size() > 1) route->second.erase(route->second.begin());
    } else if (others_) {
      reply = others_(path);
    }
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) +
                          (reply.status < 300 ? " OK" : reply.status < 400 ? " Moved" : " Error") + "\r\n";
    response += "Content-Type: " + reply.contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    response += "Cache-Control: no-store\r\nConnection: close\r\n" + reply.headers + "\r\n";
    response += reply.body;
    socket->write(response);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  std::map<QByteArray, std::vector<Reply>> routes_;
  std::function<Reply(const QByteArray&)> others_;
  std::map<QTcpSocket*, QByteArray> buffers_;
  std::vector<QByteArray> paths_;
  std::vector<QByteArray> lines_;
  int connections_ = 0;
};

}  // namespace porone::testing
