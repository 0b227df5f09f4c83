// An error that carries the text shown to the user beside its technical message.
export class AppError extends Error {
  constructor(message, { userMessage, cause } = {}) {
    super(message, cause === undefined ? undefined : { cause });
    this.name = "AppError";
    if (userMessage !== undefined) this.userMessage = userMessage;
  }
}

// Command rejections arrive as plain values (usually text); give them a message.
export function messageOf(cause) {
  if (typeof cause === "string") return cause;
  if (cause && typeof cause.message === "string") return cause.message;
  return String(cause);
}

export function withUserMessage(cause, userMessage) {
  return new AppError(messageOf(cause), { userMessage, cause });
}
