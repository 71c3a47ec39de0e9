#pragma once
// Rows of one import written in one transaction and stored together every so many rows or
// milliseconds: a durable commit per row would cost the import most of its time. Each row
// runs in a savepoint of its own inside the batch (the import module's nested write), so a
// row refused for its content is undone alone and the rows around it stay.
//
// While a batch is open this connection holds the database's write lock. Readers are not
// held up (the journal is a write-ahead log), and a writer of another connection gets its
// turn at the next commit, which the row and time limits keep short.

#include <QElapsedTimer>

namespace orva {
class Sleeper;
}

namespace orva::lw {

class TmdnConnection;

class ImportBatch {
public:
    struct Limits {
        int rows = 100;
        int milliseconds = 100;
    };

    // `connection` and `sleeper` are borrowed. `lockWaitMs`: how long opening a batch waits
    // out another workstation's write lock (at least five tries), as a single row would.
    ImportBatch(TmdnConnection& connection, Sleeper& sleeper, int lockWaitMs, Limits limits);
    ImportBatch(TmdnConnection& connection, Sleeper& sleeper, int lockWaitMs)
        : ImportBatch(connection, sleeper, lockWaitMs, Limits{}) {}
    // Rolls back whatever was not stored.
    ~ImportBatch();
    ImportBatch(const ImportBatch&) = delete;
    ImportBatch& operator=(const ImportBatch&) = delete;

    // Opens a batch unless one is open. Raises 5035 (in use) when the lock does not clear.
    void begin();
    bool isOpen() const { return m_open; }
    // Counts a finished row; true when the batch is due to be stored.
    bool rowDone();
    // Rows counted since the batch began.
    int rows() const { return m_rows; }
    // Stores the batch and closes it; nothing happens when none is open. On failure none of
    // its rows is stored, the batch is closed all the same, and DatabaseError is raised.
    void commit();
    void rollback();

private:
    TmdnConnection& m_connection;
    Sleeper& m_sleeper;
    int m_lockWaitMs;
    Limits m_limits;
    bool m_open = false;
    int m_level = 0;
    int m_rows = 0;
    QElapsedTimer m_age;
};

}  // namespace orva::lw
