#pragma once

#include "port/utility.h"

#include <QStringList>

namespace testsupport {

// Lists the given serial ports for one test (the machine's own must not leak into it);
// `names` may change while the test runs, as when a device comes and goes.
class ListedPorts
{
public:
    explicit ListedPorts(QStringList names = {}) : m_names(std::move(names))
    {
        m_previous = setSerialPortLister([this] {
            QList<SerialPortListing> ports;
            for (const QString &name : std::as_const(m_names))
                ports << SerialPortListing(name);
            return ports;
        });
    }
    ~ListedPorts() { setSerialPortLister(m_previous); }
    ListedPorts(const ListedPorts &) = delete;
    ListedPorts &operator=(const ListedPorts &) = delete;

    void set(const QStringList &names) { m_names = names; }

private:
    QStringList m_names;
    SerialPortLister m_previous;
};

} // namespace testsupport
