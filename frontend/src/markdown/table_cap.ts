import type { Root, TableCell, TableRow } from "mdast";
import { visit } from "unist-util-visit";

import { kCutMark } from "./reply_bounds";

// Tables past a size no reply's table reaches are drawn to that size: each of their
// cells is an element to lay out, and a table of a few hundred columns by as many rows
// held up the page for seconds. A row cut short ends in a "…" cell, a table cut short in
// a "…" row; the whole reply is still a click away (the reply's cut note).
export const kMaxTableRows = 500;
export const kMaxTableColumns = 40;

const markCell = (): TableCell => ({ type: "tableCell", children: [{ type: "text", value: kCutMark }] });

export function capTables(tree: Root): void {
  visit(tree, "table", (table) => {
    if (table.children.length > kMaxTableRows + 1) {
      table.children.length = kMaxTableRows + 1;
      const row: TableRow = { type: "tableRow", children: [markCell()] };
      table.children.push(row);
    }
    if ((table.align?.length ?? 0) > kMaxTableColumns) table.align = [...(table.align ?? []).slice(0, kMaxTableColumns), null];
    for (const row of table.children) {
      if (row.children.length <= kMaxTableColumns) continue;
      row.children.length = kMaxTableColumns;
      row.children.push(markCell());
    }
  });
}
