const answer = "\u00e9t\u00e9";
console.log(answer, "?? no trigraphs ??=");
