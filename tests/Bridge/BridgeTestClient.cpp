// A browser extension in a process of its own, for tests that need the peer lookup to find a real
// process behind a connection. Arguments: port, origin, message. It connects once it reads a line on
// standard input, sends the message and stays connected until it is ended.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QUrl>
#include <QWebSocket>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/").arg(QString::fromLocal8Bit(argv[1])));
    const QString message = QString::fromUtf8(argv[3]);
    QWebSocket socket(QString::fromUtf8(argv[2]));
    QObject::connect(&socket, &QWebSocket::connected, [&] { socket.sendTextMessage(message); });
    QObject::connect(&socket, &QWebSocket::disconnected, [] { QCoreApplication::exit(1); });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        input.setEnabled(false);
        char line[16];
        if (read(STDIN_FILENO, line, sizeof line) <= 0)
            QCoreApplication::exit(0);
        else
            socket.open(url);
    });
    return QCoreApplication::exec();
}
