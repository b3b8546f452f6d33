// The floor of a QtCore + QtNetwork program: with --version it prints a
// line and exits; with --listen PORT it listens on every address, as our
// pairing listener does, and waits to be ended.
#include <QCoreApplication>
#include <QTcpServer>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("floor 1\n");
        return 0;
    }
    QCoreApplication app(argc, argv);
    QTcpServer server;
    if (argc > 2 && std::strcmp(argv[1], "--listen") == 0 &&
        !server.listen(QHostAddress::Any, quint16(std::atoi(argv[2]))))
        return 1;
    return app.exec();
}
