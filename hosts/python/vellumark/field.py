"""Database fields for LoadImageFromDb and SaveImageToDb: one cell of a
SQLite table.

    with vellumark.Field("photos.db", "pictures", "image", rowid=7) as cell:
        ctl.LoadImageFromDb(cell)
        ctl.SaveImageToDb("edited.png", cell)   # appended; written on commit() or close()
"""
import ctypes
import os

from . import _native
from .errors import VellumarkError


class Field(_native.Releasable):
    """The cell `column` of the row `rowid` in `table` of the existing SQLite
    file `path`. The table and column names are quoted as identifiers,
    never read as SQL. Raises VellumarkError when the file, table, column or
    row is missing. What SaveImageToDb appends is written, in one
    transaction, by commit() or when the field is closed."""

    def __init__(self, path, table, column, rowid):
        error = _native.Error()
        handle = _native.lib.vellumark_field_open_sqlite(os.fsencode(path), str(table).encode(),
                                                          str(column).encode(), int(rowid), ctypes.byref(error))
        if not handle:
            raise VellumarkError(error.code, error.message.decode("utf-8", "replace") or None)
        self._handle = handle

    def _field_handle(self):
        if not self._handle:
            raise ValueError("the field is closed")
        return self._handle

    def commit(self):
        """Writes what was appended now; VellumarkError when that fails (the
        cell keeps its value)."""
        hr = _native.lib.vellumark_field_commit(self._field_handle())
        if hr != _native.S_OK:
            raise VellumarkError(hr, "the cell was not written")

    def close(self):
        """Commits and releases the field; later use raises ValueError."""
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            _native.lib.vellumark_field_close(handle)

