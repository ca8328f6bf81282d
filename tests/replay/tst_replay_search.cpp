#include "support/test_support.h"
class T : public QObject { Q_OBJECT };
PELORIN_TEST_MAIN(T)
#include "tst_replay_search.moc"
