// A loopback HTTP server for browser tests, run by the Qt event loop of the
// test's own thread: fixed replies by path (optionally held back for a
// while), every request recorded byte for byte, each connection closed after
// its reply. Needs no moc.
//
//     LoopbackHttp http;
//     http.route("/edit", {"<html>...</html>"});
//     view.load(http.url("/edit"));
//     wait_until([&] { return http.hits("/edit") == 1; });
#ifndef CORVANA_TESTS_SUPPORT_LOOPBACK_HTTP_H
#define CORVANA_TESTS_SUPPORT_LOOPBACK_HTTP_H

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

class LoopbackHttp {
  public:
    struct Reply {
        QByteArray body;
        QByteArray content_type = "text/html; charset=utf-8";
        int status = 200;
        int delay_ms = 0; // hold the reply back this long
    };

    LoopbackHttp()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
    }
    LoopbackHttp(const LoopbackHttp &) = delete;
    LoopbackHttp &operator=(const LoopbackHttp &) = delete;

    bool listening() const { return server_.isListening(); }
    void route(const QByteArray &path, const Reply &reply) { routes_[path] = reply; }
    QUrl url(const QByteArray &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()) +
                    QString::fromLatin1(path));
    }
    // Requests for path (query left out), in arrival order, as read.
    QList<QByteArray> requests(const QByteArray &path) const { return requests_.value(path); }
    int hits(const QByteArray &path) const { return requests_.value(path).size(); }

  private:
    void accept()
    {
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            // The socket is the server's child and the buffer the socket's:
            // whatever is left goes with the server.
            auto *buffer = new Buffer(socket);
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [this, socket, buffer] { read(socket, buffer); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket,
                             [socket] { socket->deleteLater(); });
        }
    }

    struct Buffer : QObject {
        explicit Buffer(QObject *parent) : QObject(parent) {}
        QByteArray bytes;
        bool answered = false;
    };

    void read(QTcpSocket *socket, Buffer *buffer)
    {
        QByteArray incoming = socket->readAll();
        if (buffer->answered)
            return;
        buffer->bytes.append(incoming);
        qsizetype end = buffer->bytes.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        qsizetype wanted = end + 4 + content_length(buffer->bytes.left(end));
        if (buffer->bytes.size() < wanted)
            return;
        QByteArray request = buffer->bytes.left(wanted);
        buffer->answered = true;
        QByteArray target = request.left(request.indexOf("\r\n")).split(' ').value(1);
        QByteArray path =
            target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
        requests_[path].append(request);
        Reply reply = routes_.value(path, Reply{"not found", "text/plain", 404, 0});
        QByteArray bytes =
            "HTTP/1.1 " + QByteArray::number(reply.status) +
            (reply.status == 200 ? " OK" : " Other") + "\r\nContent-Type: " + reply.content_type +
            "\r\nCache-Control: no-store\r\nContent-Length: " +
            QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delay_ms, &server_, [guard, bytes] {
            if (!guard)
                return;
            guard->write(bytes);
            guard->disconnectFromHost();
        });
    }

    static qsizetype content_length(const QByteArray &head)
    {
        for (const QByteArray &line : head.split('\n')) {
            QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-length:"))
                return trimmed.mid(15).trimmed().toLongLong();
        }
        return 0;
    }

    QTcpServer server_;
    QMap<QByteArray, Reply> routes_;
    QMap<QByteArray, QList<QByteArray>> requests_;
};

#endif
