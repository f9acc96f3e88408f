-- The readings table that meter-entry reads and appends to.
-- Prepare a table file with:  sqlite3 test.db < schema.sql
-- then give every meter user a first reading before the program is used.
CREATE TABLE readings (
  ID      TEXT    NOT NULL,
  ReadNum INTEGER NOT NULL
          CHECK (typeof(ReadNum) = 'integer' AND ReadNum BETWEEN -2147483648 AND 2147483647),
  UseNum  INTEGER
          CHECK (UseNum IS NULL OR typeof(UseNum) = 'integer'),
  Dat1    DATE
          CHECK (Dat1 IS NULL OR (typeof(Dat1) = 'text' AND Dat1 = date(Dat1, '+0 days'))),
  Dat2    DATE
          CHECK (Dat2 IS NULL OR (typeof(Dat2) = 'text' AND Dat2 = date(Dat2, '+0 days')))
);
CREATE INDEX readings_by_user ON readings (ID, ReadNum);
