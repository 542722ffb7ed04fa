/*
 * Runs nested transactions on one connection: the outermost level begins the real transaction,
 * each deeper level a savepoint named by its level, chosen by the connection's shared depth
 * counter. Levels must end innermost first.
 */
#include "history/SqlStatement.h"

TSqlTransaction::TSqlTransaction(TSqlDatabase& db) : db_(db), level_(db.depth_ + 1)
{
    if (level_ == 1)
        db_.BeginTransaction();
    else
        db_.Execute("SAVEPOINT " + Savepoint());
    // Raised only once the begin succeeded, so a begin that throws leaves the depth unchanged.
    ++db_.depth_;
}

TSqlTransaction::~TSqlTransaction()
{
    if (!open_)
        return;
    --db_.depth_;
    try {
        if (level_ == 1) {
            db_.Execute("ROLLBACK");
        } else {
            // Rolling back to a savepoint leaves it open, so it is released next.
            db_.Execute("ROLLBACK TO SAVEPOINT " + Savepoint());
            db_.Execute("RELEASE SAVEPOINT " + Savepoint());
        }
    } catch (const EHistory&) {
        // A rollback that fails leaves nothing committed either: the
        // connection's own end rolls the transaction back.
    }
}

std::string TSqlTransaction::Savepoint() const { return "qx_level_" + std::to_string(level_); }

void TSqlTransaction::Commit()
{
    if (!open_)
        return;
    if (level_ == 1)
        db_.Execute("COMMIT");
    else
        db_.Execute("RELEASE SAVEPOINT " + Savepoint());
    open_ = false;
    --db_.depth_;
}
