-- The readings table that meter-entry reads and appends to, on a PostgreSQL server.
-- Prepare an empty database with:  meter-table --server 'dbname=meter' init
-- (or psql -d meter -f schema-postgresql.sql), then give every meter user a first reading.
--
-- The same five columns as the SQLite table (the server keeps unquoted names in lower case;
-- the program matches names without regard to case). The column types hold the checks the
-- SQLite schema spells out: integer is exactly 32 bits, bigint 64, and a date column takes
-- only real dates. RowKey numbers the rows in the order they were stored, for the grid's
-- keyset paging; it is never shown and never handed out twice.
CREATE TABLE readings (
  ID      text    NOT NULL,
  ReadNum integer NOT NULL,
  UseNum  bigint,
  Dat1    date,
  Dat2    date,
  RowKey  bigint  GENERATED ALWAYS AS IDENTITY PRIMARY KEY
);
CREATE INDEX readings_by_user ON readings (ID, ReadNum);
